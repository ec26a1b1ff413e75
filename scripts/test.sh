#!/usr/bin/env bash
# Builds and runs every test: the normal build with warnings as errors, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that runs the tests which do not start Qt WebEngine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=$(nproc)

# CTest names skipped tests without their reasons; these follow its summary.
run_ctest() {
    local dir=$1 status=0
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
    "$repo/scripts/skip-reasons.sh" "$dir"
    return $status
}

"$repo/scripts/file-health.sh"

"$repo/scripts/build.sh" "$repo/build" -DKOVREL_WERROR=ON
run_ctest "$repo/build"

"$repo/scripts/build.sh" "$repo/build-asan" -DKOVREL_WERROR=ON -DKOVREL_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$repo/tests/lsan.supp"
run_ctest "$repo/build-asan" -LE webengine
