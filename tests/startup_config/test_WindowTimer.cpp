#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/WindowTimer.h"

using platform::WindowTimer;

namespace {

// Lets at least a few milliseconds pass, so a restarted count would show in remainingTime().
void letTimePass() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5) {
    }
}

}  // namespace

TEST(WindowTimer, IntervalZeroNeverTicks) {
    WindowTimer timer(0, true);
    int ticks = 0;
    QObject::connect(&timer, &WindowTimer::tick, [&] { ++ticks; });
    EXPECT_FALSE(timer.isActive());
    timer.triggerTimeout();
    EXPECT_EQ(ticks, 0);

    timer.setInterval(1000);
    EXPECT_TRUE(timer.isActive());
    timer.setInterval(0);
    EXPECT_TRUE(timer.enabled());  // the flag stays; ticks stop
    EXPECT_FALSE(timer.isActive());
    timer.triggerTimeout();
    EXPECT_EQ(ticks, 0);

    timer.setInterval(500);
    EXPECT_TRUE(timer.isActive());
    timer.triggerTimeout();
    EXPECT_EQ(ticks, 1);
}

TEST(WindowTimer, EnabledFlagStartsAndStops) {
    WindowTimer timer(1000, false);
    int ticks = 0;
    QObject::connect(&timer, &WindowTimer::tick, [&] { ++ticks; });
    EXPECT_FALSE(timer.isActive());
    timer.triggerTimeout();
    EXPECT_EQ(ticks, 0);
    timer.setEnabled(true);
    EXPECT_TRUE(timer.isActive());
    timer.setEnabled(false);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
}

TEST(WindowTimer, EnablingARunningTimerKeepsItsCount) {
    WindowTimer timer(100000, true);
    letTimePass();
    const int remaining = timer.remainingTime();
    ASSERT_LT(remaining, 100000);

    timer.setEnabled(true);
    timer.setInterval(100000);
    EXPECT_LE(timer.remainingTime(), remaining);

    // Switching off and on, or a new interval, starts a fresh count.
    timer.setEnabled(false);
    timer.setEnabled(true);
    EXPECT_GT(timer.remainingTime(), remaining);
    letTimePass();
    timer.setInterval(200000);
    EXPECT_GT(timer.remainingTime(), 100000);
}

TEST(WindowTimer, TickDuringItsOwnHandlerIsSkipped) {
    WindowTimer timer(1000, true);
    int ticks = 0;
    QObject::connect(&timer, &WindowTimer::tick, [&] {
        ++ticks;
        // The handler waits and lets events run; its own timer comes due meanwhile.
        if (ticks == 1) timer.triggerTimeout();
    });
    timer.triggerTimeout();
    EXPECT_EQ(ticks, 1);
    timer.triggerTimeout();
    EXPECT_EQ(ticks, 2);
}

TEST(WindowTimer, TicksFromTheEventLoop) {
    WindowTimer timer(1, true);
    QEventLoop loop;
    int ticks = 0;
    QObject::connect(&timer, &WindowTimer::tick, [&] {
        if (++ticks == 2) loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a broken timer fails, not hangs
    loop.exec();
    EXPECT_EQ(ticks, 2);
}
