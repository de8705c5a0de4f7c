#!/usr/bin/env bash
# The preview handler under Wine: the COM host loads kalvix-preview.dll from its own folder and
# drives it as the shell's preview host does, in a fresh prefix with a private X server.
# Usage: preview.sh BUILD_FOLDER [WINDOWS_FOLDER] (the windows build, holding the host, and the
# shipped folder of cmake --install, whose kalvix-preview.dll is tested; the build folder's by
# default).
set -euo pipefail
build=$(cd "$1" && pwd)
folder=$(cd "${2:-$1}" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/scripts/wine-env.sh" "$(mktemp -d)" --display
log=$KALVIX_WINE_ROOT/host.log
host_dir=$KALVIX_WINE_ROOT/host
mkdir -p "$host_dir"
cp "$build/kalvix_preview_handler_host.exe" "$folder/kalvix-preview.dll" "$host_dir/"
status=0
timeout -k 5 300 wine "$host_dir/kalvix_preview_handler_host.exe" --gtest_brief=1 2>&1 | tr -d '\r' | tee "$log" || status=$?
# A fault in another thread of the host can end it with code 0 under Wine: only the summary line
# says that every test ran to its end.
if [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \]' "$log"; then
    echo "preview.sh: the host ended before its tests did"
    status=1
fi
exit "$status"
