#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace platform {

// Time allowed for one file operation on another host's files (a listing, an existence test,
// a read or a delete through the peer path) before the caller stops waiting for it.
inline constexpr int kPeerFileTimeoutMs = 15000;

// Hands `task` to a waiting worker thread of the bounded calls, starting a new one when none
// waits: a worker still busy with a call that hung is never waited for, so a later call does
// not queue behind it. Workers are kept for the next calls, so most calls start no thread.
void runOnBoundedWorker(std::function<void()> task);

// Runs `work` on a worker thread and waits at most `timeoutMs` for its result. A call on a hung
// network mount never returns; then the caller gets nothing and goes on, and the worker is left
// to finish (or hang) on its own, while later calls go to other workers. `work` must therefore
// own everything it touches.
template <class T>
std::optional<T> runBounded(std::function<T()> work, int timeoutMs = kPeerFileTimeoutMs) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> result = task->get_future();
    runOnBoundedWorker([task] { (*task)(); });
    if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

}  // namespace platform
