#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine in a fresh prefix: the unit tests, then the
# end-to-end tests against the Windows folder as it ships, laid out by `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
work=$(mktemp -d)
folder="$work/kalvix"
trap 'rm -rf "$work"' EXIT
status=0

echo "== The Windows folder"
cmake --install "$build" --prefix "$folder" >/dev/null
expected="THIRD-PARTY-NOTICES.txt kalvix-preview.dll kalvix-studio.exe kalvix.exe kalvix_install.exe kalvix_uninstall.exe"
shipped=$(cd "$folder" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$shipped" == "$(tr ' ' '\n' <<<"$expected" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" ]; then
    echo "ok   the folder holds exactly: $shipped"
else
    echo "FAIL the folder holds [$shipped], expected [$expected]"
    status=1
fi
if cmp -s <(sed 's/$/\r/' THIRD-PARTY-NOTICES.txt) "$folder/THIRD-PARTY-NOTICES.txt"; then
    echo "ok   the folder's notices are the repository's, with CRLF line ends"
else
    echo "FAIL the folder's THIRD-PARTY-NOTICES.txt is not the repository's with CRLF line ends"
    status=1
fi
bash tests/scripts/notices_test.sh "$folder/THIRD-PARTY-NOTICES.txt" "$folder"/*.exe "$folder"/*.dll || status=1

(
    source scripts/wine-env.sh "$work/wine"
    echo "== Windows unit tests under Wine"
    timeout -k 5 600 wine "$build/kalvix_tests.exe" --gtest_brief=1 2>&1 | tr -d "\r"
    [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
    echo "== The studio's font atlas with GDI's faces under Wine"
    timeout -k 5 300 wine "$build/kalvix_studio_text_tests.exe" --gtest_brief=1 2>&1 | tr -d "\r"
    exit "${PIPESTATUS[0]}"
) || status=1
# Each script gets the build folder (its helper programs) and the shipped folder.
for t in tests/e2e/windows/*.sh; do
    [ -e "$t" ] || continue
    echo "== $t"
    bash "$t" "$build" "$folder" || status=1
done
exit "$status"
