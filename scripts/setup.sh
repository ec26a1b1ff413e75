#!/usr/bin/env bash
# Installs what building, running and testing Kovrel needs on Debian 12, and nothing that is already
# there. apt-get update runs only when something must be installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config lld
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-translations-l10n
    libqt6sql6-sqlite libqt6sql6-odbc libgl-dev
    libcurl4-openssl-dev libjson-c-dev libjpeg-dev libssl-dev
    libcpp-httplib-dev libgtest-dev libgmock-dev
    xvfb xauth x11-utils fonts-wqy-microhei fonts-wqy-zenhei
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
