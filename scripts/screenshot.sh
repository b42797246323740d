#!/bin/sh
# Renders the program's windows to PNG files for a reviewer, on a virtual X display (Xvfb) so
# that they look as on a desktop: the main window of each role, the setup wizard, the
# self-check and the operator windows; and the status page of each role as a desktop browser
# and a phone show it (headless Chromium). Output folder: the first argument, default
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
    operator_screenshots Duplanexis eula_text status_page_snapshot web_folder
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
# The mirror's window once its status labels are written: the lights beside them show.
PATH="$STUBS:$PATH" run "$BUILD_DIR/tests/controller/main_window_snapshot" MIRROR \
    "$OUT/main_MIRROR_status.png" status
# The setup wizard's pages, the archive-log window and the self-check window.
run "$BUILD_DIR/tests/setup/setup_screenshots" "$BUILD_DIR/app" "$OUT"
# The configuration window (one picture per tab page), the configuration-file chooser, the
# schedule, service and folder editors, the recover-to window, the backup chooser, the splash
# and the menu.
run "$BUILD_DIR/tests/operator_windows/operator_screenshots" "$OUT"

# The status page of each role, filled with sample state, at a desktop's and a phone's width.
PAGES="$(mktemp -d)"
trap 'rm -rf "$STUBS" "$PAGES"' EXIT
browser() {
    profile="$(mktemp -d -p "$PAGES")"
    timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --disable-breakpad --proxy-server=127.0.0.1:9 --hide-scrollbars \
        --user-data-dir="$profile" "$@" 2>/dev/null
}
for role in PRIMARY MIRROR; do
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tests/web_status/status_page_snapshot" "$role" \
        "$PAGES/$role.html"
    browser --window-size=1280,1500 --screenshot="$OUT/status_page_$role.png" \
        "file://$PAGES/$role.html"
    browser --window-size=390,3400 --screenshot="$OUT/status_page_${role}_phone.png" \
        "file://$PAGES/$role.html"
done
echo "$OUT"
