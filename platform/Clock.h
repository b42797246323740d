#pragma once

#include <functional>

#include <QDateTime>

namespace platform {

// The program's view of time. Every wait and every "now" goes through it, so tests can
// replace it with a clock they drive themselves.
class Clock {
  public:
    virtual ~Clock() = default;
    // Current local date and time.
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that only moves forward, whatever is done to the date and time (a
    // step of the system clock, a change of time zone): for how long something has taken.
    virtual qint64 elapsedMs() const = 0;
    // Blocks the calling thread for the given milliseconds (the platform's plain sleep).
    virtual void sleep(int ms) = 0;
    // Lets the thread's events (timer ticks, socket events, clicks) run for the given
    // milliseconds, waiting for them meanwhile instead of blocking. A clock driven by a test
    // only moves its time on (it sleeps).
    virtual void serveEventsFor(int ms) { sleep(ms); }

    // Waits until `done` answers true or `boundMs` have passed by this clock, whichever comes
    // first, asking `done` first at once and then every `pollMs` and once more at the bound.
    // Pending events run between the looks and the thread serves events while it waits; all
    // along, insideWait() holds. True when `done` answered true.
    bool waitFor(const std::function<bool()>& done, int boundMs, int pollMs);
};

// The process-wide clock: the system clock unless a test installed another one.
Clock& clock();

// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void setClock(Clock* replacement);

}  // namespace platform
