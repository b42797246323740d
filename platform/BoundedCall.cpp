#include "platform/BoundedCall.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

using Work = std::function<std::function<void()>()>;

// The workers of the bounded calls. At most one worker is free, waiting on its own slot; a
// call goes to it, or to a new thread when none is free. A worker makes itself the free one
// (under the lock) before it hands its result over, so from the moment a caller can see a
// result, that worker is free for the caller's next call. The worker it replaces as the free
// one ends, so after a burst (or after hung calls came back) a single one stays.
class WorkerPool {
  public:
    void run(Work work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_ == nullptr) {
            std::thread([this, first = std::move(work)]() mutable {
                serve(std::move(first));
            }).detach();
            ++started_;
            return;
        }
        free_->work = std::move(work);
        free_->wake.notify_one();
        free_ = nullptr;
    }

    void setPause(std::function<void()> pause) {
        std::lock_guard<std::mutex> lock(mutex_);
        pause_ = std::move(pause);
    }

    std::size_t started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

  private:
    // The free worker's mailbox: its next task, or the order to end. Only `free_` points to it,
    // and only while its worker waits for one of the two (or is about to), so the slot is never
    // used after its worker ended.
    struct Slot {
        Work work;
        bool end = false;
        std::condition_variable wake;
    };

    void serve(Work work) {
        Slot slot;
        for (;;) {
            std::function<void()> handOver = work();
            // The task's captures go before the next wait, not when the next task replaces it.
            work = nullptr;
            std::function<void()> pause = becomeFree(slot);
            if (handOver) handOver();
            handOver = nullptr;
            if (pause) pause();
            std::unique_lock<std::mutex> lock(mutex_);
            slot.wake.wait(lock, [&slot] { return slot.work || slot.end; });
            if (!slot.work) return;
            work = std::move(slot.work);
            slot.work = nullptr;
        }
    }

    // Makes the worker the free one, ending the one it replaces; returns the test's pause.
    std::function<void()> becomeFree(Slot& slot) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_ != nullptr) {
            free_->end = true;
            free_->wake.notify_one();
        }
        free_ = &slot;
        return pause_;
    }

    std::mutex mutex_;
    Slot* free_ = nullptr;
    std::function<void()> pause_;
    std::size_t started_ = 0;
};

// Never destroyed: a worker may still hang on a call when the program ends, and must not find
// its pool gone.
WorkerPool& pool() {
    static WorkerPool* const workers = new WorkerPool;
    return *workers;
}

}  // namespace

void runOnBoundedWorker(Work work) { pool().run(std::move(work)); }

void setBoundedWorkerPauseForTest(std::function<void()> pause) {
    pool().setPause(std::move(pause));
}

std::size_t boundedWorkersStarted() { return pool().started(); }

}  // namespace platform
