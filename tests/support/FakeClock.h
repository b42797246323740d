#pragma once

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "platform/Deadline.h"

// A clock the test drives: sleeping only moves its time on and records the wait. The deadlines
// on it look again whenever it moves.
class FakeClock final : public platform::Clock {
  public:
    FakeClock() : now_(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0))) {
        platform::setClock(this);
    }
    ~FakeClock() override { platform::setClock(nullptr); }

    QDateTime now() const override { return now_; }
    qint64 elapsedMs() const override { return elapsed_; }
    void sleep(int ms) override {
        sleeps.push_back(ms);
        now_ = now_.addMSecs(ms);
        elapsed_ += ms;
        platform::Deadline::clockMoved();
        if (onSleep) onSleep(ms);
    }
    // Time passes to `moment`; a moment before now only sets the date and time back.
    void set(const QDateTime& moment) {
        elapsed_ += std::max<qint64>(now_.msecsTo(moment), 0);
        now_ = moment;
        platform::Deadline::clockMoved();
    }
    // The date and time are set to `moment`, and no time passes.
    void setDateTime(const QDateTime& moment) { now_ = moment; }

    std::vector<int> sleeps;
    // What happens elsewhere while the program waits (another host writing a file, ...).
    std::function<void(int ms)> onSleep;

  private:
    QDateTime now_;
    qint64 elapsed_ = 0;
};
