#!/usr/bin/env bash
# Installs the Debian packages that kalvix needs. Idempotent, no prompts.
#   bash scripts/setup.sh            everything for building and testing every configuration
#   bash scripts/setup.sh --viewer   only what building and running the native viewer and studio need
#   bash scripts/setup.sh --bench    everything, and what the benchmarks compare against
set -euo pipefail
# The native viewer and the studio it opens: compiler and build tools, SDL2, the JSON and image
# headers, Dear ImGui with OpenGL (Mesa), the studio's font, FreeType (which reads and draws every
# face) and fontconfig (which finds the system's faces for text beyond it), and a private X server
# for machines without a display.
viewer=(
    cmake ninja-build g++ pkg-config
    libsdl2-dev nlohmann-json3-dev libstb-dev
    libimgui-dev libgl-dev libgl1-mesa-dri fonts-liberation2 libfreetype-dev libfontconfig-dev
    xvfb
)
# Tests and the other configurations: GoogleTest, the MinGW-w64 cross compiler and Wine (with
# dpkg-source, which unpacks the Debian sources that the cross build compiles), the end-to-end
# tools (with Japanese, Thai and Devanagari faces for the studio's texts, and fontconfig's fc-list,
# which checks the private font sets the tests give the studio), clang for the fuzz targets.
rest=(
    libx11-dev
    googletest libgtest-dev libgmock-dev
    g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
    xauth xdotool imagemagick x11-utils xfonts-base icoutils fonts-ipafont-gothic
    fonts-tlwg-loma-ttf fonts-lohit-deva fontconfig
    clang-19 libclang-rt-19-dev
)
bench=(libbenchmark-dev libassimp-dev libtinygltf-dev libtinyobjloader-dev f3d hyperfine)
case "${1:-}" in
    --viewer) packages=("${viewer[@]}") ;;
    --bench) packages=("${viewer[@]}" "${rest[@]}" "${bench[@]}") ;;
    "") packages=("${viewer[@]}" "${rest[@]}") ;;
    *) echo "usage: $0 [--viewer | --bench]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    # sudo clears the environment: the setting goes on the command itself.
    SUDO=
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The Windows studio's Dear ImGui and FreeType, from Debian's source packages (not needed to run
# the viewer, nor to build anything for Linux).
if [ "${1:-}" != --viewer ]; then bash "$(dirname "$0")/fetch-source.sh"; fi
