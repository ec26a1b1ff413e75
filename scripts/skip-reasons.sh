#!/usr/bin/env bash
# CTest lists skipped tests without the reason the test gave; this prints each skipped test of the last
# CTest run in a build tree with its reason, from CTest's log. Usage: scripts/skip-reasons.sh [build-dir]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
log=${1:-"$repo/build"}/Testing/Temporary/LastTest.log
[[ -f "$log" ]] || exit 0
# GoogleTest writes "<file>:<line>: Skipped", the reason, then "[  SKIPPED ] <test>"; CTest ends the
# test's part of the log with the reason it counted it as skipped.
awk '
/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; grab = 0; next }
/: Skipped$/ { grab = 1; next }
grab && /^\[  SKIPPED \]/ { grab = 0; next }
grab { reason = reason (reason == "" ? "" : " ") $0; next }
/^Skip regular expression found in output/ {
    if (!shown++) print "Why tests were skipped:"
    print "    " name ": " (reason == "" ? "(no reason given)" : reason)
}
' "$log"
