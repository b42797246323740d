#!/bin/sh
# Renders the main window of each role (PRIMARY, MIRROR) right after its load into a PNG under
# Xvfb, for a reviewer to look at: build/screenshots/main_PRIMARY.png and main_MIRROR.png (or the
# folder given as the first argument).
set -eu

cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
OUT="${1:-$BUILD_DIR/screenshots}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUPLANEXIS_SANITIZE=ON
fi
cmake --build "$BUILD_DIR" --parallel 4 --target main_window_snapshot
mkdir -p "$OUT"

# The load applies the role: the cluster-address tools and systemctl it would start are stubs
# here that do nothing, so the machine's network and services stay as they are.
STUBS="$(mktemp -d)"
trap 'rm -rf "$STUBS"' EXIT
for tool in ip arping systemctl; do
    printf '#!/bin/sh\nexit 0\n' > "$STUBS/$tool"
    chmod 700 "$STUBS/$tool"
done

# With a sanitizer build: the X display's D-Bus library keeps one allocation to the end, which
# the leak check would report as the tool's own.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
for role in PRIMARY MIRROR; do
    PATH="$STUBS:$PATH" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
        "$BUILD_DIR/tests/controller/main_window_snapshot" "$role" "$OUT/main_$role.png"
    echo "$OUT/main_$role.png"
done
