#!/usr/bin/env bash
# Files the build no longer makes stay out of the app: planted in the build's
# assets folder (a text table renamed away, a picture whose source is gone, a
# folder of an earlier layout), they are not installed by `cmake --install`
# run straight after, they are not in the Debian package, and the next build
# of the assets removes them from the folder. The folder, the prefix and the
# package then hold exactly the files the build lists.
#
#   stale_assets.sh BUILD
set -euo pipefail

build=$1
assets="$build/assets"
listed="$build/content/packed-assets.txt"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/emberleaf-stale.XXXXXX")
planted=("$assets/texts/xx.json" "$assets/images/ui/left-behind.png" "$assets/earlier layout/old.json")
cleanup() {
    rm -rf "$tmp" "$assets/earlier layout"
    rm -f "${planted[@]}"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The files below a folder, one relative path a line, sorted.
files_below() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }

[ -s "$listed" ] || fail "the build lists no assets ($listed)"
LC_ALL=C sort "$listed" >"$tmp/listed"
for f in "${planted[@]}"; do
    grep -qxF "${f#"$assets/"}" "$tmp/listed" && fail "${f#"$assets/"} is a real asset: plant another name"
    mkdir -p "$(dirname "$f")"
    echo '{"left": "behind"}' >"$f"
done

# Installed with no build in between: only what the build lists.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
files_below "$tmp/prefix/share/emberleaf/assets" >"$tmp/installed"
diff -u "$tmp/listed" "$tmp/installed" || fail "the installed assets are not the listed ones"

# The package, made as users make it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
deb=$(echo "$tmp"/package/emberleaf_*.deb)
[ -f "$deb" ] || fail "cpack made no emberleaf_*.deb"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' |
    sed -n 's|^\./usr/share/emberleaf/assets/||p' | LC_ALL=C sort >"$tmp/packaged"
diff -u "$tmp/listed" "$tmp/packaged" || fail "the package's assets are not the listed ones"

# The next build of the assets empties the folder of them.
cmake --build "$build" --target emberleaf_assets >/dev/null
for f in "${planted[@]}"; do
    [ ! -e "$f" ] || fail "${f#"$assets/"} is still in the build's assets"
done
[ ! -e "$assets/earlier layout" ] || fail "the emptied folder \"earlier layout\" is still in the build's assets"
files_below "$assets" >"$tmp/built"
diff -u "$tmp/listed" "$tmp/built" || fail "the build's assets are not the listed ones"
echo "ok: $(wc -l <"$tmp/listed") assets, nothing else, in the folder, the prefix and the package"
