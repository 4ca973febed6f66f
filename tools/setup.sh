#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. As root it
# runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
    libcurl4-openssl-dev libzip-dev libpng-dev zlib1g-dev
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfribidi-dev
    fonts-noto-core xvfb xauth xdg-utils unzip
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Emberleaf needs these Debian packages, which are not installed:" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    echo "Run that line, then run this command again." >&2
    exit 1
fi
