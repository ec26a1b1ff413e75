#!/usr/bin/env bash
# Measures what the program costs while it plays, under Xvfb against the stand-in servers, signed in
# with a demo account by itself:
#   (a) idle: 200 trains, none due for ten minutes, the bot on: CPU % of one core;
#   (b) busy: 200 trains, each back 30 s after it was sent: CPU ms per request and per dispatched
#       train, beside the same requests sent again by a bare libcurl client on one handle;
# and for both the memory of the program and of its web-engine helper processes, and the
# time from start to the login window. CPU time is that of the program's own processes (its
# /proc/<pid>/stat utime + stime, helpers included), so other load on the machine changes it little.
#
# Usage: scripts/bench.sh [runs]   (default 3; the medians are printed last)
# Environment: KOVREL_BIN (the program; default build/bin/kovrel-tour, the program with the automatic
# sign-in that KOVREL_SCREENSHOT_LOGIN asks for), KOVREL_BUILD_DIR (default build),
# BENCH_IDLE_SECONDS (180), BENCH_BUSY_SECONDS (270), BENCH_SETTLE_SECONDS (40: from the main window
# to the start of a measurement, for the start-up to finish).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
build=${KOVREL_BUILD_DIR:-"$repo/build"}
bin=${KOVREL_BIN:-"$build/bin/kovrel-tour"}
idle_seconds=${BENCH_IDLE_SECONDS:-180}
busy_seconds=${BENCH_BUSY_SECONDS:-270}
settle_seconds=${BENCH_SETTLE_SECONDS:-40}
if [[ -z "${KOVREL_BIN:-}" ]]; then
    "$repo/scripts/build.sh" "$build" -- kovrel-tour kovrel-standin kovrel-replay >/dev/null
fi
for tool in "$bin" "$build/bin/kovrel-standin" "$build/bin/kovrel-replay"; do
    [[ -x "$tool" ]] || { echo "bench: $tool is missing" >&2; exit 1; }
done
command -v xwininfo >/dev/null || { echo "bench: xwininfo (x11-utils) is missing" >&2; exit 1; }
source "$repo/scripts/webengine-env.sh"

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

tick=$(getconf CLK_TCK)

# The process and every process below it.
tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(pgrep -P "$pid" || true); do tree "$child"; done
}

# CPU time of a process tree in clock ticks.
cpu_ticks() {
    local total=0 pid stat fields
    for pid in $(tree "$1"); do
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        read -ra fields <<<"${stat##*) }"
        total=$((total + fields[11] + fields[12]))
    done
    echo "$total"
}

# Memory in MB: the program, and its helpers together with their count. Proportional set sizes, so
# that pages the helpers share are counted once.
memory() {
    local main=$1 pid kb helpers=0 count=0 own=0
    for pid in $(tree "$main"); do
        kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
        if [[ "$pid" == "$main" ]]; then own=$kb; else helpers=$((helpers + kb)); count=$((count + 1)); fi
    done
    echo "$((own / 1024)) $((helpers / 1024)) $count"
}

wait_for() { # seconds, command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

window_shown() { xwininfo -display "$display" -root -tree 2>/dev/null | grep -q "$1"; }

start_display() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    pids+=($!)
    wait_for 20 test -s "$work/display"
    display=":$(cat "$work/display")"
}

# Starts the stand-in with the given options and the program signed in against it; sets standin,
# program and login_ms.
start_world() {
    local home="$work/home$1"
    shift
    mkdir -p "$home"
    chmod 700 "$home"
    "$build/bin/kovrel-standin" --write-servers "$home/servers.ini" "$@" >/dev/null &
    standin=$!
    pids+=("$standin")
    wait_for 20 test -s "$home/servers.ini"
    # A demo account that has been set up before: no first-run question in the way.
    printf '[配置]\nappParams=\n[10001]\n首次=0\n进行线路=1\n' >"$home/train_config.ini"
    local start
    start=$(date +%s%N)
    DISPLAY=$display KOVREL_HOME="$home" KOVREL_SERVERS="$home/servers.ini" \
        KOVREL_SCREENSHOT_LOGIN="10001:demo10001" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
        "$bin" >"$home/program.log" 2>&1 &
    program=$!
    pids+=("$program")
    wait_for 60 window_shown '"Kovrel辅助 - 登录"' || { echo "bench: no login window" >&2; exit 1; }
    login_ms=$((($(date +%s%N) - start) / 1000000))
    wait_for 120 window_shown '"Kovrel辅助 v' || { echo "bench: no main window" >&2; exit 1; }
    sleep "$settle_seconds"
}

stop_world() {
    kill "$program" "$standin" 2>/dev/null || true
    wait "$program" "$standin" 2>/dev/null || true
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

start_display
echo "bench: $runs run(s) of ${idle_seconds}s idle and ${busy_seconds}s busy; program $bin; display $display"
: >"$work/results"
for run in $(seq "$runs"); do
    # (a) Nothing due for ten minutes.
    start_world "a$run" --trains 200 --due-in 600 --trip 600
    before=$(cpu_ticks "$program")
    sleep "$idle_seconds"
    after=$(cpu_ticks "$program")
    read -r idle_rss idle_helpers idle_count < <(memory "$program")
    idle_pct=$(awk -v t=$((after - before)) -v hz="$tick" -v s="$idle_seconds" 'BEGIN {printf "%.2f", t / hz / s * 100}')
    idle_login=$login_ms
    stop_world

    # (b) Every train back 30 s after it was sent.
    record="$work/requests$run"
    start_world "b$run" --trains 200 --due-in 0 --trip 30 --record "$record"
    kill -USR1 "$standin"
    before=$(cpu_ticks "$program")
    sleep "$busy_seconds"
    after=$(cpu_ticks "$program")
    kill -USR2 "$standin"
    read -r busy_rss busy_helpers busy_count < <(memory "$program")
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    wait_for 30 test -s "$record"
    requests=$(grep -ac '^request ' "$record" || true)
    dispatches=$(grep -acE '^request POST [^ ]*/(Loc)?TrainDispatch ' "$record" || true)
    replay=$("$build/bin/kovrel-replay" "$record")
    replay_ms=$(sed -n 's/.* \([0-9.]*\) ms per request$/\1/p' <<<"$replay")
    replay_total=$(sed -n 's/.*, \([0-9.]*\) ms CPU, .*/\1/p' <<<"$replay")
    stop_world
    busy_ms=$(awk -v t=$((after - before)) -v hz="$tick" 'BEGIN {printf "%.1f", t / hz * 1000}')
    per_request=$(awk -v ms="$busy_ms" -v n="$requests" 'BEGIN {printf "%.3f", n ? ms / n : 0}')
    per_dispatch=$(awk -v ms="$busy_ms" -v n="$dispatches" 'BEGIN {printf "%.1f", n ? ms / n : 0}')
    replay_dispatch=$(awk -v ms="$replay_total" -v n="$dispatches" 'BEGIN {printf "%.1f", n ? ms / n : 0}')
    ratio=$(awk -v a="$per_request" -v b="$replay_ms" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')

    echo "run $run: login window after $idle_login ms ($login_ms ms)"
    echo "  (a) idle: $idle_pct % of a core; memory: program $idle_rss MB, web-engine helpers $idle_helpers MB ($idle_count processes)"
    echo "  (b) busy: $dispatches dispatches, $requests requests in ${busy_seconds}s, $busy_ms ms CPU:" \
        "$per_request ms per request, $per_dispatch ms per dispatched train;" \
        "bare libcurl $replay_ms ms per request, $replay_dispatch ms per dispatched train (program ${ratio}x);" \
        "memory: program $busy_rss MB, web-engine helpers $busy_helpers MB ($busy_count processes)"
    echo "$idle_pct $per_request $per_dispatch $replay_ms $ratio $idle_login $login_ms $idle_rss $idle_helpers $busy_rss $busy_helpers $replay_dispatch" >>"$work/results"
done

col() { awk -v c="$1" '{print $c}' "$work/results" | median; }
echo "medians of $runs run(s):"
echo "  (a) idle: $(col 1) % of a core"
echo "  (b) busy: $(col 2) ms CPU per request, $(col 3) ms per dispatched train;" \
    "bare libcurl $(col 4) ms per request, $(col 12) ms per dispatched train (program $(col 5)x)"
echo "  login window after $(awk '{print $6; print $7}' "$work/results" | median) ms"
echo "  memory: program $(col 8) MB idle, $(col 10) MB busy; web-engine helpers $(col 9) MB idle, $(col 11) MB busy"
