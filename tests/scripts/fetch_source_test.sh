#!/usr/bin/env bash
# scripts/fetch-source.sh against package sources it cannot use: it fails with its own account of
# what failed and how to retry, not apt's advice about a sources.list it never reads, and unpacks
# nothing. A local archive stands in for Debian's: one that offers only another upstream version,
# and one whose newest revision of the pinned version has a tarball other than the pinned one
# (picked among revisions that a plain text sort would order wrongly).
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# A copy of the script in a tree of its own, so its .cache/ is the test's and not the repository's.
mkdir -p "$work/tree/scripts"
cp "$repo/scripts/fetch-source.sh" "$work/tree/scripts/"

# A flat archive of source packages: "add_source FOLDER PACKAGE VERSION" writes a package whose
# upstream tarball holds nothing of the real one.
add_source() {
    local folder=$1 package=$2 version=$3 files=() f
    mkdir -p "$folder"
    files=("${package}_${version%-*}.orig.tar.xz" "${package}_$version.debian.tar.xz")
    for f in "${files[@]}"; do echo "not $package" | xz >"$folder/$f"; done
    printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\n' "$package" "$version" >"$folder/${package}_$version.dsc"
    files+=("${package}_$version.dsc")
    {
        printf 'Package: %s\nBinary: %s\nVersion: %s\nMaintainer: kalvix tests\nArchitecture: any\n' \
            "$package" "$package" "$version"
        printf 'Format: 3.0 (quilt)\nDirectory: .\nFiles:\n'
        for f in "${files[@]}"; do echo " $(md5sum <"$folder/$f" | cut -d' ' -f1) $(stat -c %s "$folder/$f") $f"; done
        printf 'Checksums-Sha256:\n'
        for f in "${files[@]}"; do echo " $(sha256sum <"$folder/$f" | cut -d' ' -f1) $(stat -c %s "$folder/$f") $f"; done
        echo
    } >>"$folder/Sources"
}
add_source "$work/archive/other" imgui 1.87+ds-1
add_source "$work/archive/other" freetype 2.13.0+dfsg-1
for revision in 5+deb12u9 5+deb12u10 4; do add_source "$work/archive/replaced" freetype "2.12.1+dfsg-$revision"; done

# Case: packages asked for | the apt folder's sources.list | what stderr must say.
cases=(
    "none|imgui freetype||could not be fetched from this machine's Debian package sources: no package source is set up"
    "unreachable|imgui freetype|deb file:$work/no-such-archive bookworm main|their package lists could not be read"
    "other version|imgui|deb [trusted=yes] file:$work/archive/other ./|they offer no imgui 1.86+ds-* (they offer: 1.87+ds-1)"
    "other tarball|freetype|deb [trusted=yes] file:$work/archive/replaced ./|freetype_2.12.1+dfsg.orig.tar.xz (of freetype 2.12.1+dfsg-5+deb12u10) has SHA-256"
)
for entry in "${cases[@]}"; do
    IFS="|" read -r case packages sources expected <<<"$entry"
    mkdir -p "$work/etc/$case"
    [ -z "$sources" ] || echo "$sources" >"$work/etc/$case/sources.list"
    # shellcheck disable=SC2086
    KALVIX_FETCH_APT_ETC="$work/etc/$case" bash "$work/tree/scripts/fetch-source.sh" $packages >"$work/out" 2>"$work/err"
    code=$?
    failed=0
    fail() { echo "FAIL $case: $1"; sed 's/^/    /' "$work/err"; status=1; failed=1; }
    if [ "$code" -ne 1 ]; then fail "exit code $code, expected 1"; continue; fi
    grep -qF -- "$expected" "$work/err" || fail "no \"$expected\""
    if grep -q "could not be fetched" "$work/err"; then
        grep -qF "run 'bash scripts/fetch-source.sh' again" "$work/err" || fail "no way to retry"
    fi
    grep -q "deb-src' URIs" "$work/err" && fail "apt's own advice shown"
    [ -e "$work/tree/.cache" ] && fail "something was unpacked"
    [ "$failed" -eq 0 ] && echo "ok   $case: $(grep -F -- "$expected" "$work/err" | head -1)"
done
exit "$status"
