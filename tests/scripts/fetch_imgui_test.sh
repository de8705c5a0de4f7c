#!/usr/bin/env bash
# scripts/fetch-imgui.sh without a usable package source: it fails with its own account of what
# failed and how to retry, not apt's advice about a sources.list it never reads, and unpacks nothing.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# A copy of the script in a tree of its own, so its .cache/ is the test's and not the repository's.
mkdir -p "$work/tree/scripts" "$work/none" "$work/unreachable"
cp "$repo/scripts/fetch-imgui.sh" "$work/tree/scripts/"
echo "deb file:$work/no-such-archive bookworm main" >"$work/unreachable/sources.list"

for case in none unreachable; do
    KALVIX_FETCH_APT_ETC="$work/$case" bash "$work/tree/scripts/fetch-imgui.sh" >"$work/out" 2>"$work/err"
    code=$?
    fail() { echo "FAIL $case: $1"; sed 's/^/    /' "$work/err"; status=1; }
    if [ "$code" -ne 1 ]; then fail "exit code $code, expected 1"; continue; fi
    grep -q "could not be fetched from this machine's Debian package sources" "$work/err" || fail "no account of what failed"
    grep -qF "run 'bash scripts/fetch-imgui.sh' again" "$work/err" || fail "no way to retry"
    grep -q "deb-src' URIs" "$work/err" && fail "apt's own advice shown"
    [ -e "$work/tree/.cache/imgui" ] && fail "something was unpacked"
    [ "$status" -eq 0 ] && echo "ok   $case: $(sed -n 2p "$work/err")"
done
exit "$status"
