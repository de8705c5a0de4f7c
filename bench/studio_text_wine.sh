#!/usr/bin/env bash
# The studio's font atlas figures under Wine, with GDI's faces: the start atlas of ASCII texts,
# the first open of a file with 100 Japanese clip names and a rebuild (bench/bench_studio_text.cpp
# measures the same on Linux).
#   bash bench/studio_text_wine.sh [BUILD_FOLDER]   (default build/windows, built here when absent)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
if [ $# -eq 0 ]; then
    cmake --preset windows >/dev/null
    cmake --build "$build" -j3 --target kalvix_studio_text_tests >/dev/null
fi
build=$(cd "$build" && pwd)
source scripts/wine-env.sh "$(mktemp -d)"
timeout -k 5 600 wine "$build/kalvix_studio_text_tests.exe" --gtest_brief=1 --gtest_also_run_disabled_tests \
    --gtest_filter='StudioTextFigures.*' 2>&1 | tr -d '\r'
exit "${PIPESTATUS[0]}"
