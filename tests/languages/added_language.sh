#!/usr/bin/env bash
# A language added the way the README says (its table copied from en.json,
# its line added to texts/languages.json), in a copy of the build's assets and
# not in the repository's content: every test of the programs that check
# texts in each language passes with it, and so do the console's roads to
# Minecraft and the window's check that every text of every screen fits its
# box, run for the added language.
# The tests read the copy through EMBERLEAF_TEST_ASSETS.
#
#   added_language.sh BUILD
set -euo pipefail

build=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/copied_assets.sh"
copy_assets "$build" language
texts="$assets/texts"
code=
for candidate in de fr it ja nl pl; do
    if ! grep -q "\"code\": *\"$candidate\"" "$texts/languages.json"; then
        code=$candidate
        break
    fi
done
[ -n "$code" ] || fail "texts/languages.json already lists every language this test would add"
cp "$texts/en.json" "$texts/$code.json"
# One language a line: the new one after the last.
grep -qx ']}' "$texts/languages.json" || fail "texts/languages.json does not end in a line ']}'"
sed -i "/^]}\$/i\\  ,{\"code\": \"$code\"}" "$texts/languages.json"
grep -q "\"code\": \"$code\"" "$texts/languages.json" || fail "the line for $code was not added"
echo "added $code to a copy of the assets:"
sed 's/^/    /' "$texts/languages.json"
change="with $code added"
for program in test_core test_delivery test_flow test_content test_presenters test_engagement test_runtime test_local; do
    run "$program"
done
# The console's roads to Minecraft in every language, and its help in each;
# the rest of its tests speak English only and take a minute.
roads="EveryLanguage/*:Console.*"
"$build/tests/test_console" --gtest_list_tests --gtest_filter="$roads" | grep -qE "/$code( |$)" ||
    fail "the console's tests do not take $code from the copied assets"
run test_console --gtest_filter="$roads"
if [ -x "$build/tests/test_desktop" ]; then
    overflow="EveryLanguage/Overflow.*/$code"
    "$build/tests/test_desktop" --gtest_list_tests --gtest_filter="$overflow" | grep -qE "/$code( |$)" ||
        fail "the window's tests do not take $code from the copied assets"
    run test_desktop --gtest_filter="$overflow"
else
    echo "(a build without the window: its check of every screen is not run)"
fi
echo "ok"
