#!/usr/bin/env bash
# Fetches Dear ImGui's source for the Windows studio from Debian's source package `imgui` and
# unpacks it into .cache/imgui/ (git-ignored). Debian ships no MinGW build of Dear ImGui, so the
# cross build compiles the same version that the Linux build links from libimgui-dev.
#
# apt's own client does the fetch, with a private configuration: the machine's own Debian sources
# turned into source entries, and private lists and cache folders, so the machine's apt setup is
# not changed. The upstream tarball is checked against a known SHA-256 before it is unpacked.
# Does nothing when the unpacked tree is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

version=1.86+ds-1
tarball=imgui_1.86+ds.orig.tar.xz
sha256=0dace0e8e57d298eb6e93af12dc19420cb96330832f6495c733b90aeeef11f64
dest=.cache/imgui
tree=$dest/imgui-1.86
stamp=$dest/$sha256

if [ -f "$stamp" ] && [ -f "$tree/imgui.cpp" ]; then exit 0; fi

# The machine's apt setup; a test points this at a folder of its own.
apt_etc=${KALVIX_FETCH_APT_ETC:-/etc/apt}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

# apt's own last words ("You must put some 'deb-src' URIs") point at a file this script does not
# use: say what failed and how to try again instead, with what apt said while reading the lists.
cannot_fetch() {
    {
        echo "fetch-imgui.sh: Dear ImGui's source for the Windows build (Debian's source package imgui $version)"
        echo "could not be fetched from this machine's Debian package sources: $1."
        if [ $# -gt 1 ] && [ -s "$2" ]; then echo "apt reported:"; sed 's/^/    /' "$2"; fi
        echo "They are read from $apt_etc/sources.list and $apt_etc/sources.list.d/ as source (deb-src) entries."
        echo "Make sure they name a Debian archive reachable from here that serves source packages,"
        echo "then run 'bash scripts/fetch-imgui.sh' again (scripts/setup.sh runs it too)."
    } >&2
    exit 1
}

# Source entries from the machine's own package sources, both formats.
n=0
for f in "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$work/parts/$n.list"
done
for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    sed 's/^Types:.*$/Types: deb-src/' "$f" >"$work/parts/$n.sources"
done
[ -n "$(cat "$work"/parts/* 2>/dev/null)" ] || cannot_fetch "no package source is set up"

apt_private=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "Debug::NoLocking=1"
)
# As root, apt hands downloads to its own user, who cannot write to a private folder.
[ "$(id -u)" -eq 0 ] && apt_private+=(-o "APT::Sandbox::User=root")

echo "Fetching Dear ImGui's source package (imgui $version)"
apt-get -qq "${apt_private[@]}" update >"$work/apt.log" 2>&1 ||
    cannot_fetch "their package lists could not be read" "$work/apt.log"
(cd "$work/download" && apt-get -qq "${apt_private[@]}" source --download-only "imgui=$version" >/dev/null 2>&1) ||
    cannot_fetch "the sources do not offer it, or it could not be downloaded" "$work/apt.log"

got=$(sha256sum "$work/download/$tarball" | cut -d' ' -f1)
if [ "$got" != "$sha256" ]; then
    echo "fetch-imgui.sh: $tarball has SHA-256 $got, expected $sha256; not unpacked." >&2
    exit 1
fi

rm -rf "$dest"
mkdir -p "$work/unpacked"
tar -xJf "$work/download/$tarball" -C "$work/unpacked"
[ -f "$work/unpacked/imgui-1.86/imgui.cpp" ] || { echo "fetch-imgui.sh: unexpected layout of $tarball" >&2; exit 1; }
mkdir -p "$dest"
mv "$work/unpacked/imgui-1.86" "$tree"
touch "$stamp"
