#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds (default 600), seeded from
# fuzz/corpus/<target> and from the installed files that fuzz/<target>.seeds lists (one path a
# line; faces, say, which are not kept here), with the dictionary fuzz/<target>.dict and the
# further libFuzzer options of fuzz/<target>.options when present. A finding is kept
# in build/fuzz/findings/. KALVIX_FUZZ_SEED fixes the random seed, so a short run is repeatable.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
status=0
findings=build/fuzz/findings
mkdir -p "$findings"
for bin in build/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    work=$(mktemp -d)
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
    if [ -f "fuzz/$name.seeds" ]; then
        mkdir -p "$work.seeds"
        while read -r file; do cp "$file" "$work.seeds/"; done <"fuzz/$name.seeds"
        seeds+=("$work.seeds")
    fi
    options=()
    [ -f "fuzz/$name.dict" ] && options+=("-dict=fuzz/$name.dict")
    [ -n "${KALVIX_FUZZ_SEED:-}" ] && options+=("-seed=$KALVIX_FUZZ_SEED")
    # Later options win: a target's own come last.
    [ -f "fuzz/$name.options" ] && read -ra own <"fuzz/$name.options" && options+=("${own[@]}")
    echo "-- $name for ${seconds}s"
    if ! "$bin" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=0 -artifact_prefix="$findings/$name-" "${options[@]}" "$work" "${seeds[@]}" >"$work.log" 2>&1; then
        tail -40 "$work.log"
        status=1
    else
        grep -E '^#[0-9]+ *DONE' "$work.log" | tail -1 || true
    fi
    rm -rf "$work" "$work.log" "$work.seeds"
done
exit "$status"
