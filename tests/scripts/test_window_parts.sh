#!/usr/bin/env bash
# The toolbar and the tray are installed by the main window and reach it through a narrow interface:
# neither their headers nor their sources may come to the window's own header, directly or through
# another of the project's headers, or the window and its parts would depend on each other again.
set -euo pipefail
src=$(cd "$(dirname "$0")/../../src" && pwd)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# chain FILE TARGET: prints the includes that lead from FILE (relative to src) to TARGET, following
# the project's own headers; prints nothing when TARGET is not reached. Generated headers (the forms)
# are not in src and end a chain.
chain() {
    local start=$1 target=$2 file next include
    local -A seen=([$start]=1)
    local -A via=()
    local queue=("$start")
    while ((${#queue[@]})); do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while IFS= read -r include; do
            [[ -f "$src/$include" && -z "${seen[$include]:-}" ]] || continue
            seen[$include]=1
            via[$include]=$file
            if [[ "$include" == "$target" ]]; then
                next=$include
                local path=$next
                while [[ "$next" != "$start" ]]; do
                    next=${via[$next]}
                    path="$next -> $path"
                done
                echo "$path"
                return
            fi
            queue+=("$include")
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$src/$file")
    done
}

# The walk itself: the window does come to its parts, so a walk that finds nothing finds nothing.
for part in session/toolbar.h session/tray.h; do
    [[ -n "$(chain session/mainwindow.cpp "$part")" ]] || fail "the walk does not see mainwindow.cpp include $part"
done

for file in session/toolbar.h session/toolbar.cpp session/tray.h session/tray.cpp; do
    found=$(chain "$file" session/mainwindow.h)
    [[ -z "$found" ]] || fail "$found"
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "window parts: the toolbar and the tray do not include the main window"
