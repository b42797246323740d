#pragma once

#include <functional>

namespace platform {

// Which of the system's requests to stop a program takes as one.
enum class StopRequests {
    // SIGTERM, as the service manager sends it, and SIGINT from a terminal.
    ServiceAndTerminal,
    // Those and SIGHUP: the terminal the program writes to has gone (its window closed, its
    // session ended).
    AlsoHangUp,
};

// The system's requests to stop the program as an event of the main loop: the signal handler
// only writes one byte into a pipe; the loop reads it and runs `onStop` on the user-interface
// thread, like any other event, at most once per request. A request that comes before the loop
// runs waits in the pipe until it does. Installing again replaces the handler. Needs an
// application object.
void watchStopSignals(std::function<void()> onStop,
                      StopRequests requests = StopRequests::ServiceAndTerminal);

// Writing into an output whose reader has gone (a pipe whose reader ended) fails with an error
// for the writer to ignore, instead of ending the program (SIGPIPE) before it has cleaned up.
void ignoreClosedOutput();

// Stops watching and restores the default actions (tests).
void unwatchStopSignals();

}  // namespace platform
