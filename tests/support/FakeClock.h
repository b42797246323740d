#pragma once

#include <QDateTime>
#include <functional>
#include <vector>

#include "platform/Clock.h"

// A clock the test drives: sleeping only moves its time on and records the wait.
class FakeClock final : public platform::Clock {
  public:
    FakeClock() : now_(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0))) {
        platform::setClock(this);
    }
    ~FakeClock() override { platform::setClock(nullptr); }

    QDateTime now() const override { return now_; }
    void sleep(int ms) override {
        sleeps.push_back(ms);
        now_ = now_.addMSecs(ms);
        if (onSleep) onSleep(ms);
    }
    void set(const QDateTime& moment) { now_ = moment; }

    std::vector<int> sleeps;
    // What happens elsewhere while the program waits (another host writing a file, ...).
    std::function<void(int ms)> onSleep;

  private:
    QDateTime now_;
};
