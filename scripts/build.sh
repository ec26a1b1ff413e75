#!/usr/bin/env bash
# Configures and builds one build tree: every target, or only those named after "--".
# Usage: scripts/build.sh [build-dir] [extra cmake options...] [-- target...]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$repo/build"}
shift || true
options=()
targets=()
while (($#)); do
    if [[ "$1" == -- ]]; then
        shift
        targets=("$@")
        break
    fi
    options+=("$1")
    shift
done
"$repo/scripts/setup.sh"
jobs=$(nproc)
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
if ((${#targets[@]})); then
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
else
    cmake --build "$build" -j "$jobs"
fi
