#!/bin/sh
# Sets up, builds and starts Tarnwick in window mode, with the sample
# database (made from the test fixtures) offered in the logon dialog.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-deps.sh
sh scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    # No display: tarnwick itself explains the command line and exits 1.
    exec "$BUILD_DIR/src/tarnwick"
fi
"$BUILD_DIR/tools/tarnwick-makesample" --register "$BUILD_DIR/sample/sample.db"
exec "$BUILD_DIR/src/tarnwick" "$@"
