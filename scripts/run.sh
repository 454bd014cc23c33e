#!/bin/sh
# Sets up, builds and starts Tarnwick in window mode.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-deps.sh
sh scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
exec "$BUILD_DIR/src/tarnwick" "$@"
