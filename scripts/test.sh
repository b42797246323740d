#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Exits non-zero on any failure.
set -eu

cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-layers.sh

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUPLANEXIS_SANITIZE=ON \
    -DDUPLANEXIS_WERROR=ON
# As many jobs as CMAKE_BUILD_PARALLEL_LEVEL says (the tests too, unless CTEST_PARALLEL_LEVEL
# says otherwise), else all cores.
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
    cmake --build "$BUILD_DIR" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
else
    cmake --build "$BUILD_DIR" --parallel
fi
TEST_JOBS="${CTEST_PARALLEL_LEVEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$TEST_JOBS" --timeout 600
