#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. As root it
# runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

# One group a line, so that adding a package touches one line.
packages=(
    cmake ninja-build g++ pkg-config
    nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    libcurl4-openssl-dev libzip-dev libpng-dev zlib1g-dev
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfribidi-dev
    fonts-noto-core xdg-utils unzip
    xvfb xauth xdotool libxtst-dev libxdamage-dev x11-utils x11-apps
    clang libclang-rt-14-dev libfiu-dev fiu-utils
    desktop-file-utils appstream dpkg-dev file fakeroot
)
# Node.js and npm check the add-ons' scripts; a machine may already have them
# from elsewhere than Debian, and Debian's npm would then clash with them.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# One query for them all: ./run starts with this on every call.
# (dpkg-query fails when it knows a package not at all.)
installed=" $({ dpkg-query -W -f='${Package}=${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true; } |
    sed -n 's/=ii *$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt-get or an unattended upgrade may hold the lock: wait for it
    # (up to ten minutes) instead of failing.
    wait_lock=(-o DPkg::Lock::Timeout=600)
    apt-get "${wait_lock[@]}" update -qq
    apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Emberleaf needs these Debian packages, which are not installed:" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    echo "Run that line, then run this command again." >&2
    exit 1
fi
