#!/usr/bin/env bash
# Installs the comparison libraries, builds the benchmarks and runs them all (or those named).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench
cmake --preset bench >/dev/null
cmake --build build/bench -j "$(nproc)"
for bin in build/bench/bench_*; do
    name=$(basename "$bin")
    if [ $# -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then continue; fi
    echo "==== $name"
    "$bin"
done
