#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace platform {

// Time allowed for one file operation on another host's files (a listing, an existence test,
// a read or a delete through the peer path) before the caller stops waiting for it.
inline constexpr int kPeerFileTimeoutMs = 15000;

// Runs `work` (which must not throw) on a worker thread of the bounded calls: on the worker
// that most recently finished a task when it is free, otherwise on a new one. A worker still busy
// with a call that hung is never waited for, so a later call does not queue behind it.
//
// `work` returns the step that hands its result to the caller. The worker runs that step only
// after it has counted itself free again, so a caller that answers the result with its next
// call always finds that worker free: calls in a row share one thread, none is started per
// call.
void runOnBoundedWorker(std::function<std::function<void()>()> work);

// Runs `work` on a worker thread and waits at most `timeoutMs` for its result. A call on a hung
// network mount never returns; then the caller gets nothing and goes on, and the worker is left
// to finish (or hang) on its own, while later calls go to other workers. `work` must therefore
// own everything it touches. What `work` throws is thrown to the caller.
template <class T>
std::optional<T> runBounded(std::function<T()> work, int timeoutMs = kPeerFileTimeoutMs) {
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> result = answer->get_future();
    runOnBoundedWorker([work = std::move(work), answer]() -> std::function<void()> {
        try {
            auto value = std::make_shared<T>(work());
            return [answer, value] { answer->set_value(std::move(*value)); };
        } catch (...) {
            return [answer, error = std::current_exception()] { answer->set_exception(error); };
        }
    });
    if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// For tests: `pause` runs on a worker right after it handed a result over and before it waits
// for its next task, the moment a caller's next call may overtake it (nullptr: no pause).
void setBoundedWorkerPauseForTest(std::function<void()> pause);
// For tests: how many worker threads were started so far.
std::size_t boundedWorkersStarted();

}  // namespace platform
