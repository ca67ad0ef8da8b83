/*
 * Implements the thread-less main queue on the shared Store. Posts from any thread call wake(),
 * which runs the wakeup hook so the owner's event loop calls drain() on the owning thread. owner_
 * and wakeup_ are guarded by the Store mutex. runUntil() is a test loop that drains and then
 * sleeps on the Store's condition variable until the next deadline, a post or the timeout.
 */
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <chrono>

namespace talvane {

MainQueue::MainQueue(std::shared_ptr<Clock> clock)
    : DispatchQueue("main", std::move(clock)), owner_(std::this_thread::get_id()) {}

std::shared_ptr<MainQueue> MainQueue::shared() {
    static const std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    return queue;
}

void MainQueue::setWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(store_->mutex);
    wakeup_ = std::move(wakeup);
}

void MainQueue::bindToCurrentThread() {
    std::lock_guard lock(store_->mutex);
    owner_ = std::this_thread::get_id();
}

void MainQueue::wake() {
    // The hook is copied under the lock and called after it, so a hook that posts or sets a new
    // hook does not block on the mutex.
    std::function<void()> wakeup;
    {
        std::lock_guard lock(store_->mutex);
        wakeup = wakeup_;
    }
    if (wakeup) wakeup();
}

std::size_t MainQueue::drain() {
    std::size_t count = 0;
    for (;;) {
        std::optional<Job> job;
        {
            std::lock_guard lock(store_->mutex);
            // The lock is held only while taking a job, so the job itself may post here; jobs it
            // posts that are already due run in this same drain.
            job = store_->takeDue(clock()->now());
        }
        if (!job) return count;
        (*job)();
        ++count;
    }
}

std::optional<double> MainQueue::nextDeadline() const {
    std::lock_guard lock(store_->mutex);
    return store_->nextDeadline();
}

bool MainQueue::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                            std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock lock(store_->mutex);
        if (std::chrono::steady_clock::now() >= end) return false;
        // Another thread posted since the drain above, so drain again without waiting.
        if (!store_->ready.empty()) continue;
        if (!store_->clock->isReal()) {
            // Short steps: timed jobs on a hand-driven clock become due without a post.
            store_->changed.wait_for(lock, std::chrono::milliseconds(2));
            continue;
        }
        auto until = end;
        if (auto deadline = store_->nextDeadline()) {
            // Turns the distance on the queue's clock into a steady_clock instant; a deadline
            // already passed gives a wait of zero.
            const auto wait = std::chrono::duration<double>(std::max(0.0, *deadline - store_->clock->now()));
            until = std::min(until, std::chrono::steady_clock::now() +
                                        std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
        }
        // `done` may also turn true by other threads without a post; look at
        // least every 10 ms.
        until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        store_->changed.wait_until(lock, until);
    }
}

void MainQueue::sync(Job job) {
    if (!job) return;
    if (isCurrent()) {
        job();
        return;
    }
    // These locals, captured by reference, stay alive because the caller blocks until the job has
    // set finished.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr error;
    async([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m);
        finished = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return finished; });
    if (error) std::rethrow_exception(error);
}

bool MainQueue::isCurrent() const {
    std::lock_guard lock(store_->mutex);
    return std::this_thread::get_id() == owner_;
}

} // namespace talvane
