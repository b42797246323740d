#!/bin/sh
# Installs what is missing and builds. Without arguments it starts the demonstration pair: two
# hosts (network and mount namespaces as root, else two loopback addresses) running Duplanexis
# against a simulated Oracle primary and standby, until Ctrl-C. With arguments (a configuration
# file name, -check_config, -install, -uninstall) it starts Duplanexis from the staged program
# folder with them.
set -eu

cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build-run}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPLANEXIS_TESTS=OFF
# As many jobs as CMAKE_BUILD_PARALLEL_LEVEL says, else the build tool's default (all cores).
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
    cmake --build "$BUILD_DIR" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
else
    cmake --build "$BUILD_DIR" --parallel
fi
if [ "$#" -eq 0 ]; then
    exec "$BUILD_DIR/demo_pair/demopair"
fi
exec "$BUILD_DIR/app/Duplanexis" "$@"
