#!/usr/bin/env bash
# Installs the build the ways a user does, and runs what was installed from a
# folder outside the tree, with the source and build trees hidden (an empty
# folder mounted over each, in a mount namespace of its own), so the program
# can only find what was installed.
#
#   install_test.sh prefix  BUILD SOURCE APP_ID   cmake --install into a prefix,
#       move the prefix, validate the menu entry, icons and metainfo, walk the
#       app, and check where it looks for its assets
#   install_test.sh package BUILD SOURCE APP_ID   cpack -G DEB: list the
#       package's files and dependencies, install it with dpkg into a scratch
#       root, walk the app from there, remove it and check nothing is left
set -euo pipefail

mode=$1 build=$2 source=$3 app_id=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/emberleaf-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
has() { grep -qF -- "$2" <<<"$1" || fail "expected \"$2\" in: $1"; }

namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "SKIP: no mount namespace here (unshare --mount), so the build tree cannot be hidden"
    exit 77
fi

# Sanitizer builds read their suppressions from the source tree: copies
# stay readable once the tree is hidden.
for sanitizer in LSAN TSAN UBSAN ASAN; do
    options=${sanitizer}_OPTIONS
    if [[ ${!options:-} =~ suppressions=([^:]+) ]] && [ -f "${BASH_REMATCH[1]}" ]; then
        cp "${BASH_REMATCH[1]}" "$tmp/$sanitizer.supp"
        export "$options=${!options/"${BASH_REMATCH[1]}"/"$tmp/$sanitizer.supp"}"
    fi
done

# Runs the program "$1" with the rest of the arguments, the trees hidden, in
# a folder of its own; prints what it printed and returns its status.
run_hidden() {
    local program=$1
    shift
    mkdir -p "$tmp/elsewhere"
    "${namespace[@]}" bash -c '
        set -e
        source=$1 build=$2 program=$3
        shift 3
        mount -t tmpfs hidden "$source"
        [ -e "$build/CMakeCache.txt" ] && mount -t tmpfs hidden "$build"
        if [ -e "$build/CMakeCache.txt" ] || [ -n "$(ls -A "$source")" ]; then
            echo "the build tree is still visible" >&2
            exit 99
        fi
        cd "$0"
        exec "$program" "$@"
    ' "$tmp/elsewhere" "$source" "$build" "$program" "$@" 2>&1
}

# A walk of the app as a user would take it, on virtual time: the main menu,
# the privacy link, and an add-on installed through a rewarded advert (the
# console tests' install walk, with the privacy link tapped after the first
# wait).
sed '1a tap Canvas/s2/Links/Privacy' "$source/tests/support/install_walk.txt" >"$tmp/walk.txt"
walk_options=(--console --script "$tmp/walk.txt" --no-programs --lang en --gallery-permission granted
    --data "$tmp/user/data" --gallery "$tmp/user/gallery" --minecraft "$tmp/user/minecraft")

# The policy page the app opened, as a path: the file:// URL it printed must
# be plainly encoded (nothing outside letters, digits, -._~/ and %XX).
opened_policy() {
    local url
    url=$(sed -n 's/^\[open\] //p' <<<"$1" | head -n 1)
    [[ $url =~ ^file:///([A-Za-z0-9._~/-]|%[0-9A-F]{2})+$ ]] || fail "not a well-encoded file URL: \"$url\""
    url=${url#file://}
    printf '%b' "${url//%/\\x}"
}

# Walks the app installed in $1 (a prefix): the walk ends with the add-on in
# Minecraft's folder, and the policy opened is the one installed there.
walk_installed() {
    local prefix=$1 out status=0
    rm -rf "$tmp/user"
    out=$(XDG_DATA_DIRS="$tmp/no-data" run_hidden "$prefix/bin/emberleaf" "${walk_options[@]}") || status=$?
    echo "$out" | sed 's/^/    | /'
    [ "$status" -eq 0 ] || fail "the installed program exited with $status"
    ! grep -q '^E/' <<<"$out" || fail "the walk logged errors"
    has "$out" "Successfully imported “Hearth Recipes”"
    [ "$(opened_policy "$out")" = "$prefix/share/emberleaf/assets/privacy-policy.html" ] ||
        fail "the policy opened is not the installed one: $(opened_policy "$out")"
    cmp "$tmp/user/data/1EmberleafHearthRecipes.mcpack" "$prefix/share/emberleaf/assets/1EmberleafHearthRecipes.mcpack"
    [ -d "$tmp/user/minecraft/games/com.mojang/behavior_packs" ] || fail "nothing imported into Minecraft's folder"
}

# The window is a module of its own below $1 (a prefix), loaded only for a
# window or a screenshot: the program links none of the desktop's libraries,
# the installed module takes a screenshot, and without it the program says
# which file it could not load.
check_window_module() {
    local prefix=$1 module out status=0
    local shot=(--size 270x480 --no-programs --gallery-permission granted --data "$tmp/user/data"
        --gallery "$tmp/user/gallery" --minecraft "$tmp/user/minecraft")
    ! readelf -d "$prefix/bin/emberleaf" | grep -iE 'NEEDED.*(sdl|x11|xcb|wayland|fontconfig|harfbuzz|freetype|png|gio)' ||
        fail "the program links a library of the desktop"
    module=$(cd "$prefix" && find . -path '*/emberleaf/modules/window.so')
    [ -n "$module" ] || fail "no window module in the prefix"
    module="$prefix/${module#./}"
    out=$(run_hidden "$prefix/bin/emberleaf" --screenshot "$tmp/shot.png" "${shot[@]}") ||
        fail "no screenshot with the installed window module: $out"
    has "$(file -b "$tmp/shot.png")" "PNG image data, 270 x 480"
    echo "  the installed window module took a screenshot"
    mv "$module" "$tmp/window.so"
    out=$(run_hidden "$prefix/bin/emberleaf" --screenshot "$tmp/none.png" "${shot[@]}") || status=$?
    mv "$tmp/window.so" "$module"
    [ "$status" -eq 1 ] || fail "without the window module a screenshot exited with $status: $out"
    has "$out" "cannot load the window module: $module: cannot open shared object file"
    [ ! -e "$tmp/none.png" ] || fail "a picture was written without the window module"
    echo "  without it: $out"
}

# The menu entry, the icon at every size and the metainfo in the tree below
# $1 (a prefix's share folder), checked by the freedesktop validators.
validate_desktop_files() {
    local share=$1 size
    desktop-file-validate "$share/applications/$app_id.desktop"
    grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "the menu entry names another icon"
    # Clean means no note at all, not even a pedantic one or a hint.
    local notes
    notes=$(appstreamcli validate --no-net --pedantic --explain "$share/metainfo/$app_id.metainfo.xml") ||
        fail "appstreamcli: $notes"
    ! grep -E '^[EWIP]: ' <<<"$notes" || fail "appstreamcli has notes on the metainfo"
    appstreamcli validate-tree --no-net "$(dirname "$share")"
    for size in 16 24 32 48 64 128 256 512; do
        has "$(file -b "$share/icons/hicolor/${size}x${size}/apps/$app_id.png")" "PNG image data, $size x $size"
    done
}

case $mode in
prefix)
    cmake --install "$build" --prefix "$tmp/first prefix" >/dev/null
    # Moved to a path with a blank and letters outside ASCII.
    moved="$tmp/Moved prefix äж"
    mv "$tmp/first prefix" "$moved"
    echo "installed, then moved to $moved:"
    (cd "$moved" && find . ! -path './share/emberleaf/assets/*' -type f | sort | sed 's/^/    /')
    validate_desktop_files "$moved/share"
    echo "the app, started from the moved prefix:"
    walk_installed "$moved"
    check_window_module "$moved"

    # Without assets beside it, the program looks in XDG_DATA_DIRS, and says
    # where it looked when they are nowhere.
    mkdir -p "$tmp/data dir"
    mv "$moved/share/emberleaf" "$tmp/data dir/"
    printf 'wait 25\ntap Canvas/s2/Links/Privacy\n' >"$tmp/policy.txt"
    status=0
    out=$(XDG_DATA_DIRS="$tmp/no-data" run_hidden "$moved/bin/emberleaf" --console --script "$tmp/policy.txt" \
        --no-programs --data "$tmp/user/data") || status=$?
    [ "$status" -eq 1 ] || fail "no assets anywhere, yet the program exited with $status: $out"
    has "$out" "the packed assets are not installed (looked in $moved/share/emberleaf/assets, $tmp/no-data/emberleaf/assets)"
    out=$(XDG_DATA_DIRS="relative:$tmp/no-data:$tmp/data dir" run_hidden "$moved/bin/emberleaf" --console \
        --script "$tmp/policy.txt" --no-programs --data "$tmp/user/data")
    [ "$(opened_policy "$out")" = "$tmp/data dir/emberleaf/assets/privacy-policy.html" ] ||
        fail "not the policy of XDG_DATA_DIRS: $out"
    # A folder given with --assets is the one used, even with others about.
    mv "$tmp/data dir/emberleaf" "$moved/share/"
    cp -r "$moved/share/emberleaf/assets" "$tmp/given assets"
    out=$(XDG_DATA_DIRS="$tmp/no-data" run_hidden "$moved/bin/emberleaf" --console --script "$tmp/policy.txt" \
        --no-programs --data "$tmp/user/data" --assets "$tmp/given assets")
    [ "$(opened_policy "$out")" = "$tmp/given assets/privacy-policy.html" ] || fail "not the policy of --assets: $out"
    ;;
package)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
    deb=$(echo "$tmp"/package/emberleaf_*.deb)
    [ -f "$deb" ] || fail "cpack made no emberleaf_*.deb"
    depends=$(dpkg-deb --field "$deb" Depends)
    contents=$(dpkg-deb --contents "$deb")
    echo "$(basename "$deb"):"
    echo "  Depends: $depends"
    awk '$1 !~ /^d/ { print "    " $6, $7, $8 }' <<<"$contents"
    for p in libc6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libpng16-16 libcurl4 libglib2.0-0 zlib1g libfribidi0 libfontconfig1 \
        fonts-noto-core xdg-utils; do
        has "$depends" "$p"
    done
    for f in ./usr/bin/emberleaf "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml" \
        ./usr/share/doc/emberleaf/copyright ./usr/share/doc/emberleaf/changelog.gz ./usr/share/man/man1/emberleaf.1.gz \
        ./usr/share/bash-completion/completions/emberleaf ./usr/share/zsh/vendor-completions/_emberleaf \
        ./usr/share/fish/vendor_completions.d/emberleaf.fish \
        "./usr/share/icons/hicolor/48x48/apps/$app_id.png" ./usr/share/emberleaf/assets/privacy-policy.html \
        ./usr/share/emberleaf/assets/scenes/build.json; do
        has "$contents" " $f"
    done
    ! awk '{ print $6 }' <<<"$contents" | grep -v '^\./usr/' || fail "files outside /usr"
    ! awk '{ print $2 }' <<<"$contents" | grep -v '^root/root$' || fail "files not owned by root"
    # The fonts are the system's, found through fontconfig: none is shipped,
    # nor a link to one.
    ! grep -E '\.(ttf|otf)( |$)' <<<"$contents" || fail "the package ships fonts"
    ! awk '$1 ~ /^l/' <<<"$contents" | grep . || fail "the package has symbolic links"
    # Lintian, pedantic, has nothing to say about it.
    tags=$(lintian --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    echo "  lintian --pedantic: ${tags:-(nothing)}"
    [ -z "$tags" ] || fail "lintian has tags on the package"
    # The manual page reads without a warning from man, and the completions
    # offer the options the program takes.
    dpkg-deb -x "$deb" "$tmp/unpacked"
    warnings=$(MANWIDTH=80 man --warnings -l "$tmp/unpacked/usr/share/man/man1/emberleaf.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about the manual page: $warnings"
    offered=$(bash -c 'source "$1"; COMP_WORDS=(emberleaf --gall); COMP_CWORD=1; _emberleaf; echo "${COMPREPLY[*]}"' \
        bash "$tmp/unpacked/usr/share/bash-completion/completions/emberleaf")
    [ "$offered" = "--gallery --gallery-permission" ] || fail "bash completes --gall to \"$offered\""
    offered=$(bash -c 'source "$1"; COMP_WORDS=(emberleaf --gallery-permission ""); COMP_CWORD=2; _emberleaf; echo "${COMPREPLY[*]}"' \
        bash "$tmp/unpacked/usr/share/bash-completion/completions/emberleaf")
    [ "$offered" = "granted denied" ] || fail "bash completes --gallery-permission to \"$offered\""

    # Installed and removed by dpkg in a scratch root, with its own database.
    root="$tmp/root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status"
    dpkg_root=(dpkg --root="$root" --log="$tmp/dpkg.log" --force-depends)
    [ "$(id -u)" -eq 0 ] || dpkg_root=(fakeroot "${dpkg_root[@]}" --force-not-root)
    "${dpkg_root[@]}" -i "$deb" >/dev/null 2>&1 || "${dpkg_root[@]}" -i "$deb"
    validate_desktop_files "$root/usr/share"
    echo "the app, started from the package's files:"
    walk_installed "$root/usr"
    check_window_module "$root/usr"
    "${dpkg_root[@]}" --purge emberleaf >/dev/null
    left=$(cd "$root" && find . ! -type d ! -path './var/lib/dpkg/*')
    [ -z "$left" ] || fail "left behind after removal: $left"
    [ ! -e "$root/usr" ] || fail "folders left behind after removal: $(cd "$root" && find usr)"
    # The user's files are theirs: the removal does not touch them.
    [ -f "$tmp/user/data/1EmberleafHearthRecipes.mcpack" ] || fail "the removal took the user's data"
    ;;
*)
    echo "usage: install_test.sh prefix|package BUILD SOURCE APP_ID" >&2
    exit 2
    ;;
esac
echo "ok"
