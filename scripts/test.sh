#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs all tests:
# native unit and end-to-end tests, the unit tests under the sanitizers, the Windows build's
# tests under Wine, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

step "native build"
cmake --preset native >/dev/null
cmake --build build/native -j "$jobs"

step "sanitizer build"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs" --target kalvix_tests kalvix_studio_text_tests

step "windows build"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$jobs"

step "fuzz build"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"

step "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./build/asan/kalvix_tests --gtest_brief=1
# The studio's faces and font atlas, hostile faces among them, with Dear ImGui's FreeType builder
# compiled in with the sanitizers.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/studio_text/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ./build/asan/kalvix_studio_text_tests --gtest_brief=1

step "windows tests under Wine"
bash scripts/test-windows.sh

step "fuzz targets, briefly"
KALVIX_FUZZ_SEED=1 bash scripts/fuzz.sh 8

step "native tests"
ctest --test-dir build/native --output-on-failure -j 2
