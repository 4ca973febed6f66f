#!/usr/bin/env bash
# The README states what each command installs: every package of each list in
# tools/setup.sh is named in that command's line of the README.
set -euo pipefail
source_dir="${1:?usage: readme_lists.sh SOURCE_DIR}"
readme="$source_dir/README.md"
status=0
for purpose in run test bench fuzz; do
    # The bullet of that command, its continuation lines joined to it.
    line=$(sed -n '/<!-- packages:/,/<!-- end of packages -->/p' "$readme" |
        awk -v cmd="- \`./$purpose\`" 'index($0, cmd) == 1 { on = 1; print; next }
            on && /^  / { print; next } { on = 0 }' | tr '\n' ' ')
    if [ -z "$line" ]; then
        echo "README.md: no line for ./$purpose between the packages markers" >&2
        status=1
        continue
    fi
    while read -r package; do
        [[ " $line " == *[\ :]"$package"[\ ,]* ]] || {
            echo "README.md: the ./$purpose line does not name $package (tools/setup.sh installs it)" >&2
            status=1
        }
    done < <("$source_dir/tools/setup.sh" --list "$purpose")
done
exit $status
