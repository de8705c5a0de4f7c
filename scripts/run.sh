#!/usr/bin/env bash
# Installs what is needed, builds the viewer and the studio that its menu opens, and opens FILE in
# the viewer, or without FILE a sample model that the project makes itself. On a machine without a
# display it runs the viewer's benchmark mode in a private X server instead and prints its line.
#   bash scripts/run.sh [FILE]
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

file=${1:-}
if [ -n "$file" ] && [[ "$file" != /* ]]; then file="$caller/$file"; fi

bash scripts/setup.sh --viewer
# The tests need packages that the viewer does not; `cmake --preset native` turns them back on.
cmake --preset native -DKALVIX_TESTS=OFF >/dev/null
# The studio too: the viewer's menu opens it from the same folder.
cmake --build build/native -j "$(nproc)" --target kalvix kalvix-studio

if [ -z "$file" ]; then
    file=build/native/sample/torus.stl
    mkdir -p build/native/sample
    perl scripts/make_torus_stl.pl "$file" 96 48
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/native/kalvix "$file"
fi

T=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$T"' EXIT
# A free display chosen by the server itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$T/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$T/display" ] && break; sleep 0.05; done
[ -s "$T/display" ] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
echo "No display: the viewer's benchmark mode in a private X server." >&2
DISPLAY=":$(head -1 "$T/display")" build/native/kalvix --benchmark "$file"
