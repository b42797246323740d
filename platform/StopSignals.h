#pragma once

#include <functional>

namespace platform {

// The system's requests to stop the program (SIGTERM, as the service manager sends it, and
// SIGINT from a terminal) as an event of the main loop: the signal handler only writes one byte
// into a pipe; the loop reads it and runs `onStop` on the user-interface thread, like any other
// event, at most once per request. Installing again replaces the handler. Needs an application
// object.
void watchStopSignals(std::function<void()> onStop);

// Stops watching and restores the default actions (tests).
void unwatchStopSignals();

}  // namespace platform
