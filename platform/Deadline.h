#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QTimer>

namespace platform {

// Work due at a moment of the program's clock (Clock::elapsedMs): a timer that the event loop
// serves, never a sleep. When its timer runs out it looks at the clock, and runs the work once
// the moment has come, else it waits for the rest. A clock that a test moves by steps tells the
// deadlines (clockMoved()), and they look again at the next turn of the event loop.
class Deadline : public QObject {
  public:
    Deadline(QObject* parent, std::function<void()> due);
    ~Deadline() override;
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Runs the work once the clock's elapsed time reaches `atMs`. A deadline already set keeps
    // the earlier of the two moments.
    void runAt(qint64 atMs);
    // Whether the work is due at a moment still to come.
    bool armed() const { return at_.has_value(); }

    // Every armed deadline looks at the clock again from the event loop.
    static void clockMoved();

  private:
    void look();
    void wait(qint64 ms);

    QTimer timer_;
    std::optional<qint64> at_;
    std::function<void()> due_;
};

}  // namespace platform
