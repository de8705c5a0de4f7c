#!/usr/bin/env bash
# Fetches the sources that the Windows build compiles itself, Dear ImGui and FreeType, from
# Debian's source packages `imgui` and `freetype`, and unpacks each into .cache/PACKAGE/
# (git-ignored). Debian ships no MinGW build of them, so the cross build compiles the same upstream
# versions that the Linux build links from libimgui-dev and libfreetype-dev, with Debian's patches.
#   bash scripts/fetch-source.sh [PACKAGE...]    (every one of them when none is named)
#
# apt's own client does the fetch, with a private configuration: the machine's own Debian sources
# turned into source entries, and private lists and cache folders, so the machine's apt setup is
# not changed. The upstream version and its tarball's SHA-256 are pinned here; the Debian revision
# is the newest one the sources offer for that version, so that a security update replacing the
# revision in the archive does not break a fresh fetch (apt checks what it downloads against the
# archive's signed index, dpkg-source against the package's own list). dpkg-source unpacks the
# package with Debian's patches applied. Does nothing for a package already unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(imgui freetype)

# What a package is, its pinned upstream version, the SHA-256 of that version's tarball and a file
# of the unpacked tree; then where the tree goes.
describe() {
    case $1 in
        imgui)
            name="Dear ImGui" upstream=1.86+ds probe=imgui.cpp
            sha256=0dace0e8e57d298eb6e93af12dc19420cb96330832f6495c733b90aeeef11f64 ;;
        freetype)
            name=FreeType upstream=2.12.1+dfsg probe=src/base/ftinit.c
            sha256=7dedb6b9adf331559daea614a83b8de42a753e685ec8e1c4bdb4529eb880b0d1 ;;
        *) return 1 ;;
    esac
    dest=.cache/$1
    tree=$dest/$1-${upstream%%+*}
    stamp=$dest/unpacked-$sha256
}

[ $# -gt 0 ] || set -- "${packages[@]}"
wanted=()
for package; do
    describe "$package" || { echo "usage: $0 [PACKAGE...], a PACKAGE being one of: ${packages[*]}" >&2; exit 2; }
    [ -f "$stamp" ] && [ -f "$tree/$probe" ] || wanted+=("$package")
done
[ ${#wanted[@]} -gt 0 ] || exit 0

# The machine's apt setup; a test points this at a folder of its own.
apt_etc=${KALVIX_FETCH_APT_ETC:-/etc/apt}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/download" "$work/unpacked"

# apt's own last words ("You must put some 'deb-src' URIs") point at a file this script does not
# use: say what failed (for the packages in $concerned) and how to try again instead, with what
# apt said.
concerned=("${wanted[@]}")
cannot_fetch() {
    local names= list= p s
    for p in "${concerned[@]}"; do
        describe "$p"
        names+="${names:+ and }$name's" list+="${list:+, }$p $upstream"
    done
    [ ${#concerned[@]} -eq 1 ] && s= || s=s
    {
        echo "fetch-source.sh: $names source for the Windows build (Debian's source package$s $list)"
        echo "could not be fetched from this machine's Debian package sources: $1."
        if [ $# -gt 1 ] && [ -s "$2" ]; then echo "apt reported:"; sed 's/^/    /' "$2"; fi
        echo "They are read from $apt_etc/sources.list and $apt_etc/sources.list.d/ as source (deb-src) entries."
        echo "Make sure they name a Debian archive reachable from here that serves source packages,"
        echo "then run 'bash scripts/fetch-source.sh' again (scripts/setup.sh runs it too)."
    } >&2
    exit 1
}
# A download that is not what was pinned: nothing of it is unpacked.
refuse() {
    echo "fetch-source.sh: $1; not unpacked." >&2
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

apt-get -qq "${apt_private[@]}" update >"$work/apt.log" 2>&1 ||
    cannot_fetch "their package lists could not be read" "$work/apt.log"

for package in "${wanted[@]}"; do
    concerned=("$package")
    describe "$package"
    # The newest Debian revision of the pinned upstream version.
    offered=$(apt-cache "${apt_private[@]}" showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | paste -sd' ') || true
    revision=
    for version in $offered; do
        [[ $version == "$upstream"-* ]] || continue
        if [ -z "$revision" ] || dpkg --compare-versions "$version" gt "$revision"; then revision=$version; fi
    done
    [ -n "$revision" ] ||
        cannot_fetch "they offer no $package $upstream-* (they offer: ${offered:-nothing})" "$work/apt.log"

    echo "Fetching $name's source (Debian's source package $package $revision)"
    (cd "$work/download" && apt-get -qq "${apt_private[@]}" source --download-only "$package=$revision" >/dev/null 2>"$work/source.log") ||
        cannot_fetch "$package $revision could not be downloaded" "$work/source.log"

    tarball=${package}_$upstream.orig.tar.xz
    [ -f "$work/download/$tarball" ] || refuse "$package $revision has no $tarball"
    got=$(sha256sum "$work/download/$tarball" | cut -d' ' -f1)
    [ "$got" == "$sha256" ] || refuse "$tarball (of $package $revision) has SHA-256 $got, expected $sha256"

    dpkg-source -q -x "$work/download/${package}_$revision.dsc" "$work/unpacked/$package" >"$work/unpack.log" 2>&1 || {
        echo "fetch-source.sh: $package $revision could not be unpacked; dpkg-source reported:" >&2
        sed 's/^/    /' "$work/unpack.log" >&2
        exit 1
    }
    [ -f "$work/unpacked/$package/$probe" ] || refuse "$package $revision has no $probe"
    rm -rf "$dest"
    mkdir -p "$dest"
    mv "$work/unpacked/$package" "$tree"
    echo "$package $revision" >"$stamp"
done
