#!/usr/bin/env bash
# Time to the first frame: `kalvix --benchmark` against f3d rendering the same file to an 800 x 600
# PNG, both under one private X server, on a 10k-triangle model and a 1M-facet binary STL; then the
# processor time an idle viewer window uses over 5 seconds.
#   bash bench/viewer_first_frame.sh [RUNS]      (default 5 runs each; medians are printed)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bash scripts/setup.sh --bench
cmake --preset native >/dev/null
cmake --build build/native -j "$(nproc)" --target kalvix >/dev/null
kalvix=$PWD/build/native/kalvix

T=$(mktemp -d)
xvfb=
viewer=
trap '[ -n "$viewer" ] && kill "$viewer" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$T"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$T/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$T/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$T/display")"

perl scripts/make_torus_stl.pl "$T/small.stl" 100 50 binary      # 10 000 triangles
perl scripts/make_torus_stl.pl "$T/large.stl" 1000 500 binary    # 1 000 000 facets

now_ms() { date +%s%N | awk '{printf "%.3f", $1 / 1e6}'; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-34s %12s %12s %12s %9s\n' model "kalvix line" "kalvix proc" "f3d proc" "f3d/line"
for name in small large; do
    file="$T/$name.stl"
    : >"$T/line" >"$T/proc" >"$T/f3d"
    # One untimed run each so both start from a warm file cache.
    "$kalvix" --benchmark "$file" >/dev/null
    f3d --output "$T/f3d.png" --resolution 800,600 "$file" >/dev/null 2>&1
    for _ in $(seq "$runs"); do
        start=$(now_ms)
        line=$("$kalvix" --benchmark "$file")
        end=$(now_ms)
        sed 's/.*"elapsed_ms":\([0-9.]*\).*/\1/' <<<"$line" >>"$T/line"
        awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$T/proc"
        start=$(now_ms)
        f3d --output "$T/f3d.png" --resolution 800,600 "$file" >/dev/null 2>&1
        end=$(now_ms)
        awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$T/f3d"
    done
    line=$(median <"$T/line")
    proc=$(median <"$T/proc")
    f3d_ms=$(median <"$T/f3d")
    label=$([ $name = small ] && echo "torus, 10k triangles" || echo "torus, 1M facets (binary STL)")
    printf '%-34s %10.1f ms %10.1f ms %10.1f ms %8.1fx\n' "$label" "$line" "$proc" "$f3d_ms" \
        "$(awk -v a="$f3d_ms" -v b="$line" 'BEGIN {print a / b}')"
done

# Idle: the window is open and drawn; nothing happens for 5 seconds.
"$kalvix" "$T/small.stl" &
viewer=$!
timeout 10 xdotool search --sync --name '^kalvix 0\.1\.3 \| ' >/dev/null
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$viewer/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
echo "idle viewer: $(( (after - before) * 1000 / $(getconf CLK_TCK) )) ms of processor time in 5 s"
