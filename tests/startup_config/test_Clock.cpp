#include <gtest/gtest.h>

#include <numeric>

#include <QCoreApplication>
#include <QTimer>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/EventPump.h"
#include "tests/support/FakeClock.h"
#include "tests/support/WaitUntil.h"

// The event-ended wait: on the test's clock it ends at the look that finds the event, and at
// its bound without one; on the system clock the thread serves events while it waits.
namespace {

int waited(const FakeClock& clock) {
    return std::accumulate(clock.sleeps.begin(), clock.sleeps.end(), 0);
}

TEST(ClockWait, EndsAtTheLookThatFindsTheEvent) {
    struct Case {
        int eventAtLook;  // 1: the first look finds it
        std::vector<int> pauses;
    };
    for (const Case& c : {Case{1, {}}, Case{2, {250}}, Case{4, {250, 250, 250}}}) {
        FakeClock clock;
        int looks = 0;
        EXPECT_TRUE(clock.waitFor([&] { return ++looks >= c.eventAtLook; }, 1000, 250));
        EXPECT_EQ(looks, c.eventAtLook);
        EXPECT_EQ(clock.sleeps, c.pauses) << c.eventAtLook;
    }
}

// Without the event the bound ends the wait, with one more look at the bound itself; a bound
// that is no multiple of the pause shortens the last pause.
TEST(ClockWait, TheBoundEndsItWithoutTheEvent) {
    struct Case {
        int bound;
        int poll;
        std::vector<int> pauses;
    };
    for (const Case& c :
         {Case{1000, 250, {250, 250, 250, 250}}, Case{1000, 300, {300, 300, 300, 100}},
          Case{500, 1000, {500}}, Case{0, 100, {}}}) {
        FakeClock clock;
        int looks = 0;
        const QDateTime start = clock.now();
        EXPECT_FALSE(clock.waitFor(
            [&] {
                ++looks;
                return false;
            },
            c.bound, c.poll));
        EXPECT_EQ(clock.sleeps, c.pauses) << c.bound << "/" << c.poll;
        EXPECT_EQ(looks, int(c.pauses.size()) + 1);
        EXPECT_EQ(start.msecsTo(clock.now()), c.bound);
        EXPECT_EQ(waited(clock), c.bound);
    }
}

// The event comes from the event loop (a socket, a timer): the wait serves it, marked as inside
// a wait, and ends at the next look. The bound is far beyond anything the test needs.
TEST(ClockWait, ServesEventsWhileItWaits) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    bool happened = false;
    bool servedInsideTheWait = false;
    QTimer::singleShot(1, [&] {
        servedInsideTheWait = platform::insideWait();
        happened = true;
    });
    EXPECT_FALSE(platform::insideWait());
    EXPECT_TRUE(platform::clock().waitFor([&] { return happened; }, 600000, 5));
    EXPECT_TRUE(servedInsideTheWait);
    EXPECT_FALSE(platform::insideWait());
}

// A handler deferred until the waits are over runs from the event loop once the outermost wait
// has ended, not inside it.
TEST(ClockWait, WhenWaitsEndRunsAfterTheOutermostWait) {
    QObject context;
    bool ran = false;
    bool ranInside = false;
    {
        const platform::WaitScope outer;
        {
            const platform::WaitScope inner;
            platform::whenWaitsEnd(&context, [&] {
                ran = true;
                ranInside = platform::insideWait();
            });
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
    }
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranInside);
}

// Work due at a moment of the program's clock runs from the event loop once the clock has reached
// it, and once: not while the loop turns before, on the test's clock moved short of it, nor
// again. Set twice, the earlier moment holds. On the system clock its timer brings it.
TEST(ClockDeadline, RunsOnceWhenTheClockReachesItsMoment) {
    QObject context;
    int ran = 0;
    {
        FakeClock clock;
        platform::Deadline deadline(&context, [&] { ++ran; });
        deadline.runAt(clock.elapsedMs() + 10000);
        deadline.runAt(clock.elapsedMs() + 20000);
        clock.set(clock.now().addMSecs(9999));
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        EXPECT_EQ(ran, 0);
        EXPECT_TRUE(deadline.armed());
        clock.set(clock.now().addMSecs(1));
        EXPECT_TRUE(waitUntil([&] { return ran == 1; }));
        EXPECT_FALSE(deadline.armed());
        clock.set(clock.now().addSecs(60));
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        EXPECT_EQ(ran, 1);
    }
    platform::Deadline deadline(&context, [&] { ++ran; });
    deadline.runAt(platform::clock().elapsedMs() + 5);
    EXPECT_TRUE(waitUntil([&] { return ran == 2; }));
}

}  // namespace
