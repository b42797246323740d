#pragma once

namespace platform {

// Picks Qt's offscreen platform when no platform is named (QT_QPA_PLATFORM) and there is no
// display to connect to (neither DISPLAY nor WAYLAND_DISPLAY): a start under sudo, from a
// terminal without X, or by the service manager then runs headless instead of aborting. Call
// before the application object is made.
void chooseWindowPlatform();

// Whether windows can be shown: a widget application on a real display, not on the offscreen
// or minimal platform (the service, tests).
bool hasDisplay();

}  // namespace platform
