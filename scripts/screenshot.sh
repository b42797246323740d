#!/bin/sh
# Renders the program's windows to PNG files for a reviewer, on a virtual X display (Xvfb) so
# that they look as on a desktop: the main window of each role, the setup wizard, the
# self-check and the operator windows. Output folder: the first argument, default
# build/screenshots.
set -eu

cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
OUT="${1:-$BUILD_DIR/screenshots}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$BUILD_DIR" --parallel 4 --target main_window_snapshot setup_screenshots \
    operator_screenshots Duplanexis eula_text
mkdir -p "$OUT"

run() {
    if command -v xvfb-run >/dev/null 2>&1; then
        env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        QT_QPA_PLATFORM=offscreen "$@"
    fi
}

# The main window's load applies the role: the cluster-address tools and systemctl it would
# start are stubs here that do nothing, so the machine's network and services stay as they are.
STUBS="$(mktemp -d)"
trap 'rm -rf "$STUBS"' EXIT
for tool in ip arping systemctl; do
    printf '#!/bin/sh\nexit 0\n' > "$STUBS/$tool"
    chmod 700 "$STUBS/$tool"
done

# A sanitizer build reports the desktop libraries' own leaks at exit; they are not ours.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export ASAN_OPTIONS
for role in PRIMARY MIRROR; do
    PATH="$STUBS:$PATH" run "$BUILD_DIR/tests/controller/main_window_snapshot" "$role" \
        "$OUT/main_$role.png"
done
# The setup wizard's pages, the archive-log window and the self-check window.
run "$BUILD_DIR/tests/setup/setup_screenshots" "$BUILD_DIR/app" "$OUT"
# The configuration window (one picture per tab page), the configuration-file chooser, the
# schedule, service and folder editors, the recover-to window, the backup chooser, the splash
# and the menu.
run "$BUILD_DIR/tests/operator_windows/operator_screenshots" "$OUT"
echo "$OUT"
