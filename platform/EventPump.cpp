#include "platform/EventPump.h"

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace platform {
namespace {

int depth = 0;

// Longest a pump goes on with the events that the pending ones post in turn.
constexpr int kPumpMaxMs = 10;

struct Pending {
    QPointer<QObject> context;
    std::function<void()> then;
};

std::vector<Pending>& pending() {
    static std::vector<Pending> list;
    return list;
}

void post(Pending entry) {
    if (!entry.context) return;
    QTimer::singleShot(0, entry.context.data(), std::move(entry.then));
}

}  // namespace

void pumpEvents() {
    if (!QCoreApplication::instance()) return;
    const WaitScope scope;
    // Also the events the pending ones post (a request read, then answered, then sent), so one
    // pump completes what is ready instead of one step of it per pump.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpMaxMs);
}

WaitScope::WaitScope() { ++depth; }

WaitScope::~WaitScope() {
    if (--depth > 0 || pending().empty()) return;
    std::vector<Pending> due;
    due.swap(pending());
    for (Pending& entry : due) post(std::move(entry));
}

bool insideWait() { return depth > 0; }

OutsideWaits::OutsideWaits(QObject* context, std::function<void()> work)
    : context_(context), work_(std::move(work)) {}

void OutsideWaits::run() {
    if (!insideWait()) {
        work_();
        return;
    }
    if (queued_) return;
    queued_ = true;
    whenWaitsEnd(context_, [this] {
        queued_ = false;
        run();
    });
}

void whenWaitsEnd(QObject* context, std::function<void()> then) {
    Pending entry{context, std::move(then)};
    if (depth > 0)
        pending().push_back(std::move(entry));
    else
        post(std::move(entry));
}

}  // namespace platform
