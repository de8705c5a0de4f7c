#!/usr/bin/env bash
# The preview handler's figures under Wine, through the COM test host: the time from DoPreview to
# the first picture of 1,000,000 triangles, split into DoPreview (the stream read), the worker's
# load and drawing and the wait for the window's timer; and how long Unload holds the host's
# thread when it comes at moments through the load of a GLB with about 100 MB of JSON (one long
# node list or one data URI) and of one with a 4096 x 4096 PNG texture of noise (a worker let go
# inside the image decoder); and twenty quick selections of GLBs with large textures (8192 x 8192
# and 4096 x 4096 PNG, 4096 x 4096 JPEG): the most workers at once, the peak memory against one
# preview alone, and how long Unload takes.
#   bash bench/preview_wine.sh [BUILD_FOLDER]   (default build/windows, built here when absent)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
if [ $# -eq 0 ]; then
    cmake --preset windows >/dev/null
    cmake --build "$build" -j4 --target kalvix_preview kalvix_preview_handler_host >/dev/null
fi
build=$(cd "$build" && pwd)
source scripts/wine-env.sh "$(mktemp -d)" --display
# A JPEG of noise, which the host cannot make itself.
jpeg=$KALVIX_WINE_ROOT/noise-4096.jpg
convert -size 4096x4096 xc:gray +noise Random -quality 90 "$jpeg"
export KALVIX_FIGURES_JPEG="Z:$jpeg"
timeout -k 5 900 wine "$build/kalvix_preview_handler_host.exe" --gtest_brief=1 --gtest_also_run_disabled_tests \
    --gtest_filter='PreviewWindow.FirstPictureOfAMillionTriangles:PreviewFigures.*' 2>&1 | tr -d '\r'
exit "${PIPESTATUS[0]}"
