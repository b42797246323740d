#include "platform/WindowTimer.h"

namespace platform {

WindowTimer::WindowTimer(int intervalMs, bool enabled, QObject* parent)
    : QObject(parent), interval_(intervalMs > 0 ? intervalMs : 0), enabled_(enabled) {
    // Precise, so a tick comes after its interval and not up to 5 % early.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowTimer::onTimeout);
    apply();
}

void WindowTimer::setInterval(int ms) {
    const int interval = ms > 0 ? ms : 0;
    if (interval == interval_) return;
    interval_ = interval;
    if (interval_ > 0) timer_.setInterval(interval_);  // restarts a running count
    apply();
}

void WindowTimer::setEnabled(bool enabled) {
    enabled_ = enabled;
    apply();
}

// Runs the underlying timer exactly while ticks should come, leaving a running count alone.
void WindowTimer::apply() {
    const bool shouldRun = enabled_ && interval_ > 0;
    if (!shouldRun) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        timer_.start(interval_);
    }
}

void WindowTimer::onTimeout() {
    if (!isActive() || inTick_) return;
    struct TickGuard {
        bool& flag;
        explicit TickGuard(bool& f) : flag(f) { flag = true; }
        ~TickGuard() { flag = false; }
    } guard(inTick_);
    emit tick();
}

}  // namespace platform
