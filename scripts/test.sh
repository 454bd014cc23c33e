#!/bin/sh
# Sets up a fresh Debian 12 machine, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-deps.sh
sh scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 900
