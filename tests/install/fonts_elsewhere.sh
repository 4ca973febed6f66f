#!/usr/bin/env bash
# The build and the program need no font path of any one distribution: in a
# mount namespace where /usr/share/fonts (and the font package's documents)
# are hidden and the same fonts sit in a folder of their own, named to
# fontconfig by a configuration of its own, the tree configures and the
# program draws the same pictures as outside; with no fonts at all it says
# which script has no font.
#
#   fonts_elsewhere.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/emberleaf-fonts.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "SKIP: no mount namespace here (unshare --mount)"
    exit 77
fi
program="$build/src/emberleaf"
shots=(--screenshot --size 270x480 --no-programs --gallery-permission granted --data "$tmp/data"
    --gallery "$tmp/gallery" --minecraft "$tmp/minecraft")

# The fonts as fontconfig finds them here, copied elsewhere.
mkdir -p "$tmp/fonts elsewhere" "$tmp/no fonts" "$tmp/cache"
for pattern in 'Noto Sans:lang=ru' 'Noto Sans:bold:lang=ru' 'Noto Sans Arabic:lang=ar'; do
    cp "$(fc-match -f '%{file}' "$pattern")" "$tmp/fonts elsewhere/"
done
for dir in "fonts elsewhere" "no fonts"; do
    cat >"$tmp/$dir.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>$tmp/$dir</dir>
  <cachedir>$tmp/cache</cachedir>
</fontconfig>
CONF
done

for lang in en ar ru; do
    "$program" "${shots[@]/--screenshot/--screenshot=$tmp/outside-$lang.png}" --lang "$lang" >/dev/null 2>&1 ||
        fail "no screenshot outside the namespace ($lang)"
done

# Run in the namespace: $1 is the fontconfig file, the rest a command.
hidden() {
    "${namespace[@]}" bash -c '
        set -e
        for d in /usr/share/fonts /usr/local/share/fonts /usr/share/doc/fonts-noto-core; do
            [ -d "$d" ] && mount -t tmpfs hidden "$d"
        done
        [ -z "$(find /usr/share/fonts /usr/local/share/fonts -type f 2>/dev/null)" ] || { echo "fonts still visible" >&2; exit 99; }
        export FONTCONFIG_FILE=$1
        shift
        exec "$@"
    ' hidden "$@" 2>&1
}

echo "configure with the system's font folders hidden:"
hidden "$tmp/fonts elsewhere.conf" cmake -S "$source" -B "$tmp/configured" -G Ninja -DEMBERLEAF_TESTS=OFF \
    -DEMBERLEAF_BENCH=OFF | tail -n 3 | sed 's/^/    | /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the tree does not configure without the system's font folders"

for lang in en ar ru; do
    out=$(hidden "$tmp/fonts elsewhere.conf" "$program" "${shots[@]/--screenshot/--screenshot=$tmp/inside-$lang.png}" \
        --lang "$lang") || fail "the screenshot failed with the fonts elsewhere ($lang): $out"
    cmp -s "$tmp/outside-$lang.png" "$tmp/inside-$lang.png" || fail "the fonts found elsewhere draw another picture ($lang)"
    echo "fonts elsewhere, $lang: the same picture"
done

status=0
out=$(hidden "$tmp/no fonts.conf" "$program" "${shots[@]/--screenshot/--screenshot=$tmp/none.png}") || status=$?
echo "no fonts at all: exit $status: $out"
[ "$status" -eq 1 ] || fail "with no fonts the program exited with $status"
grep -q "no font for Latin and Cyrillic text: install the Noto Sans font" <<<"$out" || fail "not the text that names the missing font"
[ "$(grep -c . <<<"$out")" -eq 1 ] || fail "more than one line for one error"
[ ! -e "$tmp/none.png" ] || fail "a picture was written without fonts"
