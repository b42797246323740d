#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/BoundedCall.h"

namespace {

// Far above what handing a task to a thread takes: only a fault reaches it.
constexpr auto kBound = std::chrono::seconds(60);

// Removes the test's pause from the workers whatever the test's end.
struct PauseGuard {
    ~PauseGuard() { platform::setBoundedWorkerPauseForTest(nullptr); }
};

}  // namespace

// Calls one after another reuse one worker: no thread is started per call.
TEST(BoundedCall, CallsInARowShareAWorker) {
    const auto worker = [] { return std::this_thread::get_id(); };
    const std::optional<std::thread::id> first = platform::runBounded<std::thread::id>(worker);
    ASSERT_TRUE(first);
    EXPECT_NE(*first, std::this_thread::get_id());
    const size_t started = platform::boundedWorkersStarted();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::runBounded<std::thread::id>(worker), first);
    EXPECT_EQ(platform::boundedWorkersStarted(), started);
}

// The caller's next call arrives while the worker that answered has handed over the answer but
// has not yet turned to wait for more: that worker takes it, and no thread is started.
TEST(BoundedCall, ACallRightAfterTheAnswerGoesToTheWorkerThatAnswered) {
    // Owned by the pause too: a worker that copied the pause may run it after the test.
    struct Pause {
        std::atomic<std::thread::id> answerer{};
        std::atomic<bool> armed{true};
        std::promise<void> paused;
        std::promise<void> resume;
        std::shared_future<void> resumed = resume.get_future().share();
    };
    auto pause = std::make_shared<Pause>();
    std::future<void> pausedAtTheAnswer = pause->paused.get_future();
    PauseGuard guard;
    // Holds only the worker that answered the first call, once, right after its answer.
    platform::setBoundedWorkerPauseForTest([pause] {
        if (std::this_thread::get_id() != pause->answerer.load() || !pause->armed.exchange(false))
            return;
        pause->paused.set_value();
        pause->resumed.wait();
    });

    const std::optional<std::thread::id> first = platform::runBounded<std::thread::id>([pause] {
        pause->answerer = std::this_thread::get_id();
        return std::this_thread::get_id();
    });
    ASSERT_TRUE(first);
    ASSERT_EQ(pausedAtTheAnswer.wait_for(kBound), std::future_status::ready);
    const size_t started = platform::boundedWorkersStarted();

    // The next call, handed over without waiting: its worker is chosen now, while the one that
    // answered still stands at the pause. Its answer comes once its worker is free again, so
    // no worker is left busy after the test.
    auto ranOn = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> nextWorker = ranOn->get_future();
    platform::runOnBoundedWorker([ranOn]() -> std::function<void()> {
        return [ranOn, worker = std::this_thread::get_id()] { ranOn->set_value(worker); };
    });
    EXPECT_EQ(platform::boundedWorkersStarted(), started);
    pause->resume.set_value();

    ASSERT_EQ(nextWorker.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(nextWorker.get(), *first);
}

// A call that hangs gives the caller nothing once its time is up; the calls after it are
// answered by another worker while it still hangs, and once it came back it serves the next
// call, no thread started. (The test ends with no worker busy, so none comes back later.)
TEST(BoundedCall, AHungCallBlocksNoLaterCall) {
    PauseGuard guard;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto hungOn = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> hungWorker = hungOn->get_future();

    const std::optional<int> hung = platform::runBounded<int>(
        [released, hungOn] {
            hungOn->set_value(std::this_thread::get_id());
            released.wait();
            return 1;
        },
        50);
    EXPECT_FALSE(hung);

    ASSERT_EQ(hungWorker.wait_for(kBound), std::future_status::ready);
    const std::thread::id hungThread = hungWorker.get();
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::thread::id> answer =
            platform::runBounded<std::thread::id>([] { return std::this_thread::get_id(); });
        ASSERT_TRUE(answer);
        EXPECT_NE(*answer, hungThread);
    }

    // Seen once the worker that hung is free again.
    auto back = std::make_shared<std::promise<void>>();
    std::future<void> cameBack = back->get_future();
    auto once = std::make_shared<std::atomic<bool>>(true);
    platform::setBoundedWorkerPauseForTest([hungThread, back, once] {
        if (std::this_thread::get_id() == hungThread && once->exchange(false)) back->set_value();
    });
    release->set_value();
    ASSERT_EQ(cameBack.wait_for(kBound), std::future_status::ready);
    const size_t started = platform::boundedWorkersStarted();
    EXPECT_EQ(platform::runBounded<std::thread::id>([] { return std::this_thread::get_id(); }),
              hungThread);
    EXPECT_EQ(platform::boundedWorkersStarted(), started);
}

// What the work throws reaches the caller, and the worker goes on with the next call.
TEST(BoundedCall, AnErrorOfTheWorkReachesTheCaller) {
    EXPECT_THROW(platform::runBounded<int>([]() -> int { throw std::runtime_error("gone"); }),
                 std::runtime_error);
    EXPECT_EQ(platform::runBounded<int>([] { return 3; }), 3);
}
