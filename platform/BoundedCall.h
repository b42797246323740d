#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace platform {

// Time allowed for one file operation on another host's files (a listing, an existence test,
// a read or a delete through the peer path) before the caller stops waiting for it.
inline constexpr int kPeerFileTimeoutMs = 15000;

// Runs `work` on a worker thread and waits at most `timeoutMs` for its result. A call on a hung
// network mount never returns; then the caller gets nothing and goes on, and the worker is left
// to finish (or hang) on its own. `work` must therefore own everything it touches.
template <class T>
std::optional<T> runBounded(std::function<T()> work, int timeoutMs = kPeerFileTimeoutMs) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

}  // namespace platform
