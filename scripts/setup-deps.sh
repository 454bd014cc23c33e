#!/bin/sh
# Installs every Debian package that building, running and testing Tarnwick needs.
# Idempotent and non-interactive; run as root or with sudo available.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config
qt6-base-dev qt6-base-dev-tools qt6-pdf-dev qt6-image-formats-plugins
qt6-svg-dev libqscintilla2-qt6-dev libgl-dev
libsqlite3-dev sqlite3 sqlcipher
libssl-dev openssl
libpugixml-dev libmagick++-dev libssh-dev
cron python3 xauth fonts-dejavu-core
dpkg-dev file desktop-file-utils appstream lintian man-db xvfb xdotool x11-utils
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi
