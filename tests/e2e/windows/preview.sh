#!/usr/bin/env bash
# The preview handler under Wine: the COM host loads kalvix-preview.dll from its own folder and
# drives it as the shell's preview host does, in a fresh prefix with a private X server. Four
# runs of the host: the tests, the calls from inside Unload again under Wine's heap check, the
# reloads of the library in a process where it was never used before, and a quick run of
# selections in a process whose peak memory is its own, beside the hand-over of the one load turn
# from a load that fails.
# Usage: preview.sh BUILD_FOLDER [WINDOWS_FOLDER] (the windows build, holding the host, and the
# shipped folder of cmake --install, whose kalvix-preview.dll is tested; the build folder's by
# default).
set -euo pipefail
build=$(cd "$1" && pwd)
folder=$(cd "${2:-$1}" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/scripts/wine-env.sh" "$(mktemp -d)" --display
host_dir=$KALVIX_WINE_ROOT/host
mkdir -p "$host_dir"
cp "$build/kalvix_preview_handler_host.exe" "$folder/kalvix-preview.dll" "$host_dir/"
status=0
# run NAME WINEDEBUG GTEST_FILTER
run() {
    local log=$KALVIX_WINE_ROOT/$1.log code=0
    echo "-- $1"
    WINEDEBUG=$2 timeout -k 5 300 wine "$host_dir/kalvix_preview_handler_host.exe" --gtest_brief=1 \
        --gtest_filter="$3" 2>&1 | tr -d '\r' | tee "$log" || code=$?
    # A fault in another thread of the host can end it with code 0 under Wine: only the summary
    # line says that every test ran to its end.
    if [ "$code" -eq 0 ] && ! grep -q '^\[  PASSED  \]' "$log"; then
        echo "preview.sh: the host ended before its tests did"
        code=1
    fi
    [ "$code" -eq 0 ] || status=1
}
run tests -all '-PreviewReload.*:PreviewStorm.*'
# warn+heap fills freed blocks with a pattern and checks the heap: a use after free faults.
run heap-check -all,warn+heap 'PreviewStop.CallsFromInsideUnload'
run reloads -all 'PreviewReload.*'
run storm -all 'PreviewStorm.*'
exit "$status"
