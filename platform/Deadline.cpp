#include "platform/Deadline.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/Clock.h"

namespace platform {
namespace {

// The deadlines alive, for clockMoved(); the program's one thread uses them.
std::set<Deadline*>& alive() {
    static std::set<Deadline*> deadlines;
    return deadlines;
}

// Longest run of the underlying timer at once: a deadline looks at the clock at least this
// often, whatever the clock did meanwhile.
constexpr qint64 kLongestLookMs = 60 * 1000;

}  // namespace

Deadline::Deadline(QObject* parent, std::function<void()> due)
    : QObject(parent), due_(std::move(due)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Deadline::look);
    alive().insert(this);
}

Deadline::~Deadline() { alive().erase(this); }

void Deadline::runAt(qint64 atMs) {
    if (at_ && *at_ <= atMs) return;
    at_ = atMs;
    wait(atMs - clock().elapsedMs());
}

void Deadline::clockMoved() {
    for (Deadline* deadline : alive())
        if (deadline->armed()) deadline->wait(0);
}

void Deadline::wait(qint64 ms) {
    timer_.start(static_cast<int>(std::clamp<qint64>(ms, 0, kLongestLookMs)));
}

void Deadline::look() {
    if (!at_) return;
    const qint64 left = *at_ - clock().elapsedMs();
    if (left > 0) {
        wait(left);
        return;
    }
    at_.reset();
    due_();
}

}  // namespace platform
