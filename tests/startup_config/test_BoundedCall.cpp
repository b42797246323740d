#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/BoundedCall.h"

// Calls one after another reuse one worker: no thread is started per call.
TEST(BoundedCall, CallsInARowShareAWorker) {
    const auto worker = [] { return std::this_thread::get_id(); };
    const std::optional<std::thread::id> first = platform::runBounded<std::thread::id>(worker);
    ASSERT_TRUE(first);
    EXPECT_NE(*first, std::this_thread::get_id());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::runBounded<std::thread::id>(worker), first);
}

// A call that hangs gives the caller nothing once its time is up; the calls after it are
// answered by another worker while it still hangs, and when it comes back the calls go on.
TEST(BoundedCall, AHungCallBlocksNoLaterCall) {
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

    const std::thread::id hungThread = hungWorker.get();
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::thread::id> answer =
            platform::runBounded<std::thread::id>([] { return std::this_thread::get_id(); });
        ASSERT_TRUE(answer);
        EXPECT_NE(*answer, hungThread);
    }

    release->set_value();
    EXPECT_EQ(platform::runBounded<int>([] { return 7; }), 7);
}
