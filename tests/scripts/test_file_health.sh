#!/usr/bin/env bash
# The file-health check on small trees of its own: with and without git on the PATH, a bad file is
# found, a clean tree passes, and a tree with nothing to check fails instead of passing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PATH that has everything the check may use except git.
nogit="$work/nogit-bin"
mkdir -p "$nogit"
for tool in bash sh env dirname iconv head grep find mktemp rm cat sort tr; do
    path=$(command -v "$tool") && ln -s "$path" "$nogit/$tool"
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# tree NAME: a copy of the check in a tree of its own, with one clean source file.
tree() {
    local dir="$work/$1"
    mkdir -p "$dir/scripts" "$dir/src"
    cp "$repo/scripts/file-health.sh" "$dir/scripts/"
    printf 'int main() { return 0; }\n' >"$dir/src/main.cpp"
    echo "$dir"
}

# expect DIR PATH STATUS TEXT: runs the check and compares its status and output.
expect() {
    local dir=$1 path=$2 want=$3 text=$4 out status=0
    out=$(cd "$dir" && PATH="$path" bash scripts/file-health.sh 2>&1) || status=$?
    if [[ "$want" == 0 && "$status" != 0 ]] || [[ "$want" != 0 && "$status" == 0 ]]; then
        fail "$dir (PATH=$path): status $status, wanted $want; output: $out"
    elif [[ -n "$text" && "$out" != *"$text"* ]]; then
        fail "$dir: output lacks '$text': $out"
    fi
}

# The same trees for both runs: git clones with a build tree beside the sources, as CI has them.
clean=$(tree clean)
bad=$(tree bad)
printf 'int x = 1;   \n' >"$bad/src/blank.cpp"
printf 'int y = 2;\r\n' >"$bad/src/cr.h"
mkdir -p "$bad/build/gen" && printf 'junk   \n' >"$bad/build/gen/out.cpp" # build output is not checked
modes=(nogit)
if command -v git >/dev/null; then
    modes+=(git)
    for dir in "$clean" "$bad"; do
        (cd "$dir" && git init -q && printf '/build*/\n' >.gitignore && git add -A)
    done
    # A clone whose index lists nothing that matches: nothing to check is a failure.
    empty="$work/empty"
    mkdir -p "$empty/scripts" && cp "$repo/scripts/file-health.sh" "$empty/scripts/"
    (cd "$empty" && git init -q)
    expect "$empty" "$PATH" 1 "no files to check"
fi

for mode in "${modes[@]}"; do
    path=$PATH
    [[ $mode == nogit ]] && path=$nogit
    expect "$clean" "$path" 0 ""
    expect "$bad" "$path" 1 "trailing blanks: src/blank.cpp"
    expect "$bad" "$path" 1 "CR bytes: src/cr.h"
    out=$(cd "$bad" && PATH="$path" bash scripts/file-health.sh 2>&1 || true)
    [[ "$out" == *build/gen* ]] && fail "$mode: build output was checked: $out"
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "file-health: all cases passed"
