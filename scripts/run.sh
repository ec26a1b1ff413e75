#!/usr/bin/env bash
# Builds the program and the stand-in servers (nothing else: the tests are scripts/test.sh's), and runs
# the program. Unless real servers are configured (a servers.ini in the program folder, or
# KOVREL_SERVERS naming one), the stand-in servers are started on loopback first and the program is
# pointed at them.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/build.sh" "$repo/build" -- kovrel kovrel-standin

export KOVREL_HOME=${KOVREL_HOME:-"$repo/home"}
mkdir -p "$KOVREL_HOME"
chmod 700 "$KOVREL_HOME"

standin_pid=""
cleanup() { [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [[ -z "${KOVREL_SERVERS:-}" && ! -f "$KOVREL_HOME/servers.ini" ]]; then
    export KOVREL_SERVERS="$KOVREL_HOME/standin-servers.ini"
    rm -f "$KOVREL_SERVERS"
    "$repo/build/bin/kovrel-standin" --write-servers "$KOVREL_SERVERS" --seed-config "$KOVREL_HOME/train_config.ini" &
    standin_pid=$!
    for _ in $(seq 100); do [[ -s "$KOVREL_SERVERS" ]] && break; sleep 0.1; done
    echo "run: stand-in servers are up ($KOVREL_SERVERS)"
fi

source "$repo/scripts/webengine-env.sh"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run: no display found; running under Xvfb"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$repo/build/bin/kovrel" "$@"
else
    "$repo/build/bin/kovrel" "$@"
fi
