#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, and fuzzes each target for the given seconds in turn.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target names, default all]
# Fails when any target crashes, leaks, times out, runs out of memory, breaks a checked property or
# gets no input run. The input that did it is left in build-fuzz/findings/<target>/, the target's log
# in build-fuzz/logs/<target>.log; new inputs the fuzzer kept are in build-fuzz/corpus/<target>/.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2; exit 2; }
build="$repo/build-fuzz"

"$repo/scripts/setup.sh"
# clang with its libFuzzer runtime; apt-get update only when something is missing.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 \
    || ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "fuzz: installing clang and its libFuzzer runtime"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends clang libclang-rt-dev
fi

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVREL_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$repo/tests/lsan.supp"

targets=("$@")
if ((${#targets[@]} == 0)); then
    for program in "$build"/bin/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi
((${#targets[@]})) || { echo "fuzz: no targets were built" >&2; exit 1; }

mkdir -p "$build/logs"
failed=()
for target in "${targets[@]}"; do
    program="$build/bin/fuzz_$target"
    [[ -x "$program" ]] || { echo "fuzz: no target $target" >&2; failed+=("$target"); continue; }
    findings="$build/findings/$target"
    mkdir -p "$build/corpus/$target" "$findings"
    log="$build/logs/$target.log"
    before=$(find "$findings" -type f | wc -l)
    if ((seconds == 0)); then
        mode=(-runs=0) # the seeds only
    else
        # In a process of its own, so one finding does not end the run: every finding of the given
        # time is kept.
        mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds")
    fi
    status=0
    # New inputs go to the first folder; the seeds in the tree stay as they are.
    # An input slower than usual but inside the time-out is no finding: on a busy machine any input can be.
    "$program" "${mode[@]}" -timeout=25 -report_slow_units=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$build/corpus/$target" "$repo/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n -e 's/^stat::number_of_executed_units: *//p' -e 's/^#\([0-9]*\):.*/\1/p' "$log" | tail -1)
    runs=${runs:-0}
    found=$(($(find "$findings" -type f | wc -l) - before))
    if ((status != 0 || runs == 0 || found > 0)); then
        echo "fuzz: $target FAILED (exit $status, $runs runs, $found new findings in $findings/; log $log)"
        # What each new finding does, from a run of the target on it alone.
        for input in $(find "$findings" -type f -printf '%T@ %p\n' | sort -n | tail -n "$found" | cut -d' ' -f2-); do
            reason=$("$program" "$input" 2>&1 | grep -a -m1 -E 'ERROR: [A-Za-z]*Sanitizer|runtime error|fuzz property broken|ERROR: libFuzzer' || true)
            echo "  $(basename "$input"): ${reason:-see the log}"
        done
        failed+=("$target")
    else
        echo "fuzz: $target ok, $runs runs in ${seconds}s"
    fi
done

if ((${#failed[@]})); then
    echo "fuzz: failed: ${failed[*]}"
    exit 1
fi
echo "fuzz: all ${#targets[@]} targets ok"
