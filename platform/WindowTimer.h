#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// A window timer: ticks every `interval` ms while enabled. An interval of 0 never ticks,
// whatever the enabled flag says. Enabling a timer that already runs does not restart its
// count. A tick that comes while the previous tick's handler still runs (it is waiting and
// letting events run) is skipped, so a handler never runs inside itself.
class WindowTimer : public QObject {
    Q_OBJECT
  public:
    explicit WindowTimer(int intervalMs = 0, bool enabled = false, QObject* parent = nullptr);

    int interval() const { return interval_; }
    // 0 stops the timer. A new interval on a running timer starts its count afresh; the same
    // interval again changes nothing.
    void setInterval(int ms);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // True while ticks come: enabled with an interval above 0.
    bool isActive() const { return timer_.isActive(); }
    // Milliseconds until the next tick; -1 when not active.
    int remainingTime() const { return timer_.remainingTime(); }

    // Acts as if the interval had just run out (tests drive the timer with it).
    void triggerTimeout() { onTimeout(); }

  signals:
    void tick();

  private:
    void apply();
    void onTimeout();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = false;
    bool inTick_ = false;
};

}  // namespace platform
