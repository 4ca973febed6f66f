#!/usr/bin/env bash
# A language added the way the README says (its table copied from en.json,
# its line added to texts/languages.json), in a copy of the build's assets and
# not in the repository's content: every test of the programs that check
# texts in each language passes with it, and so does the window's check that
# every text of every screen fits its box, run for the added language.
# The tests read the copy through EMBERLEAF_TEST_ASSETS.
#
#   added_language.sh BUILD
set -euo pipefail

build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/emberleaf-language.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cp -r "$build/assets" "$tmp/assets"
texts="$tmp/assets/texts"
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
export EMBERLEAF_TEST_ASSETS="$tmp/assets"

# Runs one test program; prints what it said only when it fails.
run() {
    local program=$1
    shift
    echo "$program $*"
    "$build/tests/$program" "$@" >"$tmp/out.txt" 2>&1 || {
        cat "$tmp/out.txt"
        fail "$program fails with $code added"
    }
}
for program in test_core test_delivery test_flow test_content test_presenters test_engagement; do
    run "$program"
done
if [ -x "$build/tests/test_desktop" ]; then
    overflow="EveryLanguage/Overflow.*/$code"
    "$build/tests/test_desktop" --gtest_list_tests --gtest_filter="$overflow" | grep -qE "/$code( |$)" ||
        fail "the window's tests do not take $code from the copied assets"
    run test_desktop --gtest_filter="$overflow"
else
    echo "(a build without the window: its check of every screen is not run)"
fi
echo "ok"
