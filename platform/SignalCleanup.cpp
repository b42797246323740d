#include "platform/SignalCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// The temporary file a signal handler must remove. A fixed buffer, because the handler may
// only use async-signal-safe calls.
char signalTempPath[4096];
volatile sig_atomic_t signalTempArmed = 0;

// Installed with SA_RESETHAND: after the clean-up the signal ends the process as usual.
void onTerminatingSignal(int signalNumber) {
    if (signalTempArmed) ::unlink(signalTempPath);
    ::raise(signalNumber);
}

}  // namespace

void installSignalCleanup() {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = onTerminatingSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void armSignalCleanup(const std::string& path) {
    if (path.size() >= sizeof signalTempPath) return;
    std::memcpy(signalTempPath, path.c_str(), path.size() + 1);
    signalTempArmed = 1;
}

void disarmSignalCleanup() { signalTempArmed = 0; }

void stopThisProcess() { ::raise(SIGSTOP); }

}  // namespace platform
