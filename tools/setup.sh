#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing. As root it
# runs apt-get; otherwise it prints the exact command and stops.
#
#   tools/setup.sh run            what building and running the app needs
#   tools/setup.sh run test       ... and what ./test adds (also bench, fuzz)
#   tools/setup.sh --list test    prints that purpose's own list, one a line
set -euo pipefail

# One list per purpose, one group a line, so that adding a package touches one
# line. Every command needs `run`'s list; the others only add to it.
run=(
    cmake ninja-build g++ pkg-config
    nlohmann-json3-dev libcli11-dev
    libcurl4-openssl-dev libzip-dev libpng-dev zlib1g-dev
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfribidi-dev
    libglib2.0-dev
    libfontconfig-dev fonts-noto-core fontconfig xdg-utils
)
test=(
    libgtest-dev libgmock-dev
    xvfb xauth xdotool libxtst-dev libxdamage-dev x11-utils x11-apps
    libfiu-dev fiu-utils unzip dbus-daemon
    desktop-file-utils appstream dpkg-dev file fakeroot lintian flatpak-builder
)
# The release build the benchmarks run in builds the tests as well.
bench=(
    libbenchmark-dev libarchive-tools
)
fuzz=(
    clang libclang-rt-14-dev
)

if [ "${1:-}" = --list ]; then
    declare -n listed="${2:?usage: tools/setup.sh --list run|test|bench|fuzz}"
    printf '%s\n' "${listed[@]}"
    exit 0
fi

packages=()
for purpose in "$@"; do
    case "$purpose" in
        run) packages+=("${run[@]}") ;;
        test) packages+=("${test[@]}") ;;
        bench) packages+=("${test[@]}" "${bench[@]}") ;;
        fuzz) packages+=("${fuzz[@]}") ;;
        *) echo "tools/setup.sh: unknown purpose '$purpose' (run, test, bench, fuzz)" >&2; exit 2 ;;
    esac
done
[ ${#packages[@]} -gt 0 ] || { echo "usage: tools/setup.sh run [test|bench|fuzz]..." >&2; exit 2; }
# Node.js and npm check the add-ons' scripts; a machine may already have them
# from elsewhere than Debian, and Debian's npm would then clash with them.
if [[ " $* " == *" test "* || " $* " == *" bench "* ]]; then
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

# One query for them all: ./run starts with this on every call.
# (dpkg-query fails when it knows a package not at all.)
installed=" $({ dpkg-query -W -f='${Package}=${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true; } |
    sed -n 's/=ii *$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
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
