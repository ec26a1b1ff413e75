#!/usr/bin/env bash
# Pictures of what the program shows, for people to look at. The program built with its screenshot tour
# (kovrel-tour) runs under Xvfb against the stand-in servers with the demo's settings file, as a new
# user's first run: it saves the login window, picks a demo account and signs in, saves the first-login
# question and answers No, lets the bot play until it has sent a train, then saves every page of the
# main window and the popup, and quits.
# Usage: scripts/screenshots.sh [folder]   (default screenshots/)
#        scripts/screenshots.sh --docs     (the README's pictures: docs/login.png, docs/main.png)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
docs=""
if [[ "${1:-}" == "--docs" ]]; then
    docs="$repo/docs"
    shift
fi
out=$(realpath -m "${1:-"$repo/screenshots"}")
build=${KOVREL_BUILD_DIR:-"$repo/build"}
"$repo/scripts/build.sh" "$build" -- kovrel-tour kovrel-standin

home=$(mktemp -d)
chmod 700 "$home"
standin_pid=""
cleanup() {
    [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

"$build/bin/kovrel-standin" --write-servers "$home/servers.ini" --seed-config "$home/train_config.ini" >/dev/null &
standin_pid=$!
for _ in $(seq 100); do [[ -s "$home/servers.ini" ]] && break; sleep 0.1; done

mkdir -p "$out"
rm -f "$out"/*.png
echo "screenshots: the program tours its windows (a few minutes at most); pictures go to $out"
export KOVREL_HOME="$home" KOVREL_SERVERS="$home/servers.ini" KOVREL_SCREENSHOT_DIR="$out"
source "$repo/scripts/webengine-env.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The program quits once it has taken every picture; the time-out only ends a tour that went wrong.
xvfb-run -a -s "-screen 0 1280x1024x24" timeout 600 "$build/bin/kovrel-tour" >/dev/null 2>&1 || true

# Smaller files for the same pictures, with whichever optimiser is installed.
shopt -s nullglob
pictures=("$out"/*.png)
if command -v pngquant >/dev/null; then
    pngquant --force --skip-if-larger --ext .png --quality 80-100 "${pictures[@]}" || true
fi
if command -v optipng >/dev/null; then
    optipng -quiet -o5 "${pictures[@]}"
fi
if [[ -n "$docs" ]]; then
    mkdir -p "$docs"
    cp "$out/login.png" "$docs/login.png"
    cp "$out/main-00.png" "$docs/main.png"
fi
ls -l "$out"
