#pragma once

#include <functional>

class QObject;

namespace platform {

// Lets pending window messages (timer ticks, socket events, clicks) run, and those they post in
// turn for at most a few milliseconds, as the program does wherever it waits or changes the busy
// marker. Without an application object it does nothing.
void pumpEvents();

// Marks the thread as waiting while the scope lives: events served meanwhile run inside the
// handler that waits. pumpEvents() and the clock's event-serving waits open one.
class WaitScope {
  public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

// True while the thread is inside a wait: an event handled now runs in the middle of another
// handler (a job), so a handler that would start a job of its own leaves that for later.
bool insideWait();

// Runs `then` from the event loop once the outermost wait in progress has ended (at once from
// the event loop when none is in progress), unless `context` is gone by then. The handler may
// find itself inside a later wait of the same job: it then asks again.
void whenWaitsEnd(QObject* context, std::function<void()> then);

// A timer's work that must not run inside another handler's wait (it would hold that handler
// as long as its own waits last). run() does it at once outside waits; inside one, once the
// waits in progress have ended, and only once however often it is asked meanwhile. Leaving it
// to the timer's next tick is not enough: a timer whose interval is a multiple of another's
// keeps its phase, so its every tick may come inside that other timer's handler.
class OutsideWaits {
  public:
    // `context` owns this object and outlives every run.
    OutsideWaits(QObject* context, std::function<void()> work);
    void run();

  private:
    QObject* context_;
    std::function<void()> work_;
    bool queued_ = false;
};

}  // namespace platform
