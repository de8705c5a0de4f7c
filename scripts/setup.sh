#!/usr/bin/env bash
# Installs the Debian packages that building and testing kalvix need. Idempotent, no prompts.
# With --bench it also installs what the benchmarks compare against.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    libsdl2-dev libimgui-dev libgl-dev libgl1-mesa-dri nlohmann-json3-dev libstb-dev
    googletest libgtest-dev libgmock-dev
    g++-mingw-w64-x86-64-posix wine wine64
    xvfb xauth xdotool imagemagick x11-utils xfonts-base
    clang-19 libclang-rt-19-dev
)
if [ "${1:-}" = "--bench" ]; then
    packages+=(libbenchmark-dev libassimp-dev libtinygltf-dev libtinyobjloader-dev f3d hyperfine)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
