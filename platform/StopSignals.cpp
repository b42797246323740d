#include "platform/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace platform {
namespace {

// Write end for the handler; -1 while nothing watches.
volatile sig_atomic_t writeEnd = -1;

void onSignal(int) {
    const int saved = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a pending request: dropping this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

struct Watch {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onStop;

    ~Watch() {
        notifier.reset();
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

std::unique_ptr<Watch>& current() {
    static std::unique_ptr<Watch> watch;
    return watch;
}

// Whether SIGHUP is ours; otherwise it is left as the program found it (ignored under nohup).
bool hangUpTaken = false;

void setHandlers(void (*handler)(int), bool hangUp) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (hangUp) {
        sigaction(SIGHUP, &action, nullptr);
    } else if (hangUpTaken) {
        action.sa_handler = SIG_DFL;
        sigaction(SIGHUP, &action, nullptr);
    }
    hangUpTaken = hangUp;
}

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

void watchStopSignals(std::function<void()> onStop, StopRequests requests) {
    unwatchStopSignals();
    auto watch = std::make_unique<Watch>();
    if (::pipe2(watch->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    watch->onStop = std::move(onStop);
    watch->notifier = std::make_unique<QSocketNotifier>(watch->fds[0], QSocketNotifier::Read);
    Watch* raw = watch.get();
    QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, raw->notifier.get(), [raw] {
        drain(raw->fds[0]);
        // The handler may end the program or replace the watch.
        const std::function<void()> stop = raw->onStop;
        if (stop) stop();
    });
    writeEnd = watch->fds[1];
    current() = std::move(watch);
    setHandlers(onSignal, requests == StopRequests::AlsoHangUp);
}

void unwatchStopSignals() {
    setHandlers(SIG_DFL, false);
    writeEnd = -1;
    current().reset();
}

void ignoreClosedOutput() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
