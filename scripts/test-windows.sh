#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
source scripts/wine-env.sh "$(mktemp -d)"
echo "== Windows unit tests under Wine"
status=0
timeout -k 5 600 wine "$build/kalvix_tests.exe" --gtest_brief=1 2>&1 | tr -d "\r" || status=1
for t in tests/e2e/windows/*.sh; do
    [ -e "$t" ] || continue
    echo "== $t"
    bash "$t" "$build" || status=1
done
exit "$status"
