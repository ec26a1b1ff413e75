#!/usr/bin/env bash
# Screenshots of what the program shows, for people to look at: the program runs under Xvfb against
# the stand-in servers, signs in with a demo account by itself and saves its windows as PNG files
# (LoginWindow.png, MainWindow.png) every two seconds. Usage: scripts/screenshots.sh [folder] [seconds]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-"$repo/screenshots"}")
seconds=${2:-45}
build=${KOVREL_BUILD_DIR:-"$repo/build"}
"$repo/scripts/build.sh" "$build"

home=$(mktemp -d)
chmod 700 "$home"
standin_pid=""
cleanup() {
    [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

"$build/bin/kovrel-standin" --write-servers "$home/servers.ini" >/dev/null &
standin_pid=$!
for _ in $(seq 100); do [[ -s "$home/servers.ini" ]] && break; sleep 0.1; done
# A demo account that has been set up before: no first-run question in the way.
printf '[配置]\nappParams=\n[10001]\n首次=0\n进行线路=1\n' >"$home/train_config.ini"

mkdir -p "$out"
rm -f "$out"/*.png
echo "screenshots: running the program for ${seconds}s; pictures go to $out"
export KOVREL_HOME="$home" KOVREL_SERVERS="$home/servers.ini"
export KOVREL_SCREENSHOT_DIR="$out" KOVREL_SCREENSHOT_LOGIN="10001:demo10001"
export QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX:-$([[ $(id -u) -eq 0 ]] && echo 1 || echo 0)}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The login window's picture is taken before it signs in; the main window's is the last one taken.
xvfb-run -a -s "-screen 0 1280x1024x24" timeout "$seconds" "$build/bin/kovrel" || true
ls -l "$out"
