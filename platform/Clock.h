#pragma once

#include <QDateTime>

namespace platform {

// The program's view of time. Every wait and every "now" goes through it, so tests can
// replace it with a clock they drive themselves.
class Clock {
  public:
    virtual ~Clock() = default;
    // Current local date and time.
    virtual QDateTime now() const = 0;
    // Blocks the calling thread for the given milliseconds (the platform's plain sleep).
    virtual void sleep(int ms) = 0;
};

// The process-wide clock: the system clock unless a test installed another one.
Clock& clock();

// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void setClock(Clock* replacement);

}  // namespace platform
