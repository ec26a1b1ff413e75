#!/usr/bin/env bash
# Rejects files that are not UTF-8, carry a byte-order mark, CR bytes or trailing blanks. The files are
# those git tracks; without git (or outside a clone) every matching file outside build output is
# checked. Finding nothing to check is an error, never a pass.
set -euo pipefail
cd "$(dirname "$0")/.."

patterns=('*.cpp' '*.h' '*.ui' '*.txt' '*.cmake' '*.sh' '*.md' '*.js' '*.qrc')

list_files() {
    if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z -- "${patterns[@]}"
        return
    fi
    local names=()
    for p in "${patterns[@]}"; do names+=(-o -name "$p"); done
    # The same files a clone holds: no git metadata, build trees or run-time folders (see .gitignore).
    find . \( -name .git -o -path './build*' -o -path ./home -o -path ./screenshots -o -name .cache \) -prune \
        -o -type f \( "${names[@]:1}" \) -printf '%P\0'
}

list=$(mktemp)
trap 'rm -f "$list"' EXIT
list_files >"$list"
mapfile -d '' -t files <"$list"
if ((${#files[@]} == 0)); then
    echo "file-health: no files to check" >&2
    exit 1
fi

status=0
for file in "${files[@]}"; do
    case "$file" in tests/data/*) continue ;; esac
    if ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then echo "not UTF-8: $file"; status=1; fi
    if head -c 3 "$file" | grep -q $'\xef\xbb\xbf'; then echo "byte-order mark: $file"; status=1; fi
    if grep -q $'\r' "$file"; then echo "CR bytes: $file"; status=1; fi
    if grep -nE '[[:blank:]]+$' "$file" >/dev/null; then echo "trailing blanks: $file"; status=1; fi
done
exit $status
