#!/usr/bin/env bash
# A new add-on is data: the test pack in tests/content/new_addon/ (a
# resource pack, its catalogue entry, its texts) is added to a copy of the
# build's assets the way docs/content.md says, without a line of C++, and the
# tests that walk every add-on's road and hold the table, the scenes and the
# texts to each other pass with it. The tests read the copy through
# EMBERLEAF_TEST_ASSETS.
#
#   new_addon.sh BUILD SOURCE
set -euo pipefail

build=$1
source=$2
fixture="$source/tests/content/new_addon"
. "$source/tests/support/copied_assets.sh"
copy_assets "$build" new-addon
added=$(node "$fixture/add_addon.mjs" "$fixture" "$assets")
echo "$added"
number=$(echo "$added" | sed -n 's/^added add-on \([0-9]*\),.*/\1/p')
file=$(echo "$added" | sed -n 's/^package //p')
[ -n "$number" ] && [ -n "$file" ] || fail "the add-on was not added"
[ ! -e "$assets/$file" ] || fail "the build has $file already"

# The package, made by the build's own packer from the pack's files.
entries=()
while IFS= read -r -d '' f; do
    entries+=("${f#"$fixture/pack/"}=$f")
done < <(find "$fixture/pack" -type f -print0 | sort -z)
"$build/tools/packer/packer" "$assets/$file" "${entries[@]}"
# Its pictures: each of one colour of its own, so that the window's picture
# shows whose it draws.
export PNGJS_FROM="$build/tests/content/check"
node "$fixture/pictures.mjs" draw "$assets"
change="with add-on $number added"
walk='EveryAddOn.WalksItsRoadFromItsButtonToTheInstalledPageAndFromItsOwnPage'
# The walk checks its details screen's pictures too, and the scenes' checks
# that every picture of the table is shown somewhere.
run test_content --gtest_filter="$walk:Scenes.*:TextTables.*:Skins.*"
# The title, the paragraphs and the file name in the forms every add-on keeps;
# docs/content.md describes the build's own add-ons only.
run test_core --gtest_filter='Catalogue.*:-Catalogue.ContentDocumentNamesWhatTheCatalogueShips'
# The walk took the table of the copy, not the build's.
"$build/tests/test_content" --gtest_filter="$walk" --gtest_output="json:$tmp/walk.json" >/dev/null 2>&1 ||
    fail "the walk fails on a second run"
grep -q "\"add_ons\": \"$number\"" "$tmp/walk.json" || fail "the walk did not walk $number add-ons"
# The window draws its details screen with its own screenshots and scrolled
# picture, opened from its card as a user would.
printf 'wait 25\ntap Canvas/s2/Addon%s/Open\nwait 6\nadvert close\nwait 1\n' "$number" >"$tmp/details.txt"
"$build/src/emberleaf" --assets "$assets" --script "$tmp/details.txt" --screenshot "$tmp/details.png" --size 540x960 \
    --data "$tmp/data" --gallery "$tmp/gallery" --minecraft "$tmp/minecraft" --no-programs >"$tmp/shot.txt" 2>&1 || {
    cat "$tmp/shot.txt"
    fail "the window cannot show add-on $number's details screen"
}
node "$fixture/pictures.mjs" check "$tmp/details.png" || fail "the window does not show add-on $number's own pictures"
echo "ok"
