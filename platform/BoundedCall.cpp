#include "platform/BoundedCall.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The workers of the bounded calls. A worker takes the next task when it has finished one; one
// that finds nothing to do waits for the next task, unless another worker waits already, so
// after a burst (or after hung calls came back) a single worker stays.
class WorkerPool {
  public:
    void run(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        // Every task has a waiting worker of its own; a busy worker, hung or not, counts for
        // nothing.
        if (tasks_.size() > waiting_) std::thread([this] { work(); }).detach();
        wake_.notify_one();
    }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (tasks_.empty()) {
                if (waiting_ > 0) return;
                ++waiting_;
                wake_.wait(lock);
                --waiting_;
            }
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            // The task's captures go before the next wait, not when the next task replaces it.
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    size_t waiting_ = 0;
};

// Never destroyed: a worker may still hang on a call when the program ends, and must not find
// its pool gone.
WorkerPool& pool() {
    static WorkerPool* const workers = new WorkerPool;
    return *workers;
}

}  // namespace

void runOnBoundedWorker(std::function<void()> task) { pool().run(std::move(task)); }

}  // namespace platform
