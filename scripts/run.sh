#!/bin/sh
# Installs what is missing, builds, and starts Duplanexis from the staged program folder.
# Arguments are passed on (a configuration file name, -check_config, -install, -uninstall).
set -eu

cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build-run}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPLANEXIS_TESTS=OFF
cmake --build "$BUILD_DIR" --parallel
exec "$BUILD_DIR/app/Duplanexis" "$@"
