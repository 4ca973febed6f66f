# Sourced by the tests that change a copy of the build's assets as a
# contributor would (a language added, an add-on added) and run the test
# programs on it; they read the copy through EMBERLEAF_TEST_ASSETS.
#
#   source tests/support/copied_assets.sh
#   copy_assets BUILD NAME   # $tmp: a scratch folder, removed at exit;
#                            # $assets: the copy, in it
#   change="with de added"   # what the failure messages say was changed
#   run PROGRAM [ARGS...]    # one test program of BUILD on the copy

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

copy_assets() {
    build=$1
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/emberleaf-$2.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    assets="$tmp/assets"
    cp -r "$build/assets" "$assets"
    export EMBERLEAF_TEST_ASSETS="$assets"
}

# Prints what the program said only when it fails, or when it ran no test
# (a filter that matches nothing passes with nothing checked).
run() {
    local program=$1
    shift
    echo "$program $*"
    "$build/tests/$program" "$@" >"$tmp/out.txt" 2>&1 || {
        cat "$tmp/out.txt"
        fail "$program fails $change"
    }
    grep -q '^\[  PASSED  \] [1-9]' "$tmp/out.txt" || {
        cat "$tmp/out.txt"
        fail "$program ran no test for $*"
    }
}
