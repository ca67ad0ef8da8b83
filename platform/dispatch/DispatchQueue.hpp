#pragma once

#include "platform/dispatch/Clock.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace talvane {

// A serial queue of jobs: one job at a time, in the order they became due.
//
// Jobs posted with async() run in posting order. A job posted with after()/at()
// runs once its deadline on the queue's clock has passed, before every async()
// job posted after that deadline. Two kinds exist: DispatchQueue::serial() makes a queue with a thread
// of its own; MainQueue (MainQueue.hpp) has no thread and runs when its owner
// drains it (the application from its event loop, tests by hand).
//
// Queues are shared: whoever posts to a queue from a job or callback that may
// outlive its owner keeps a std::shared_ptr to it, and a caller holds a
// reference for as long as its call into the queue lasts. A job may release
// the last reference to its own queue; the queue's thread then ends after it.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Job = std::function<void()>;

    virtual ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // A serial queue with one thread of its own. The thread starts at once and
    // ends when the queue is released, after running every job that was already
    // due; jobs whose deadline lies in the future are dropped then.
    static std::shared_ptr<DispatchQueue> serial(std::string label, std::shared_ptr<Clock> clock = Clock::system());

    const std::string& label() const { return label_; }
    const std::shared_ptr<Clock>& clock() const { return store_->clock; }

    // Runs the job later on the queue; returns at once. Callable from any thread.
    void async(Job job);
    // The furthest a timed job is put off (about 30 years); later deadlines are
    // held there. A job whose deadline is NaN is refused (never runs).
    static constexpr double maxDelaySeconds = 1e9;

    // Runs the job on the queue once `seconds` have passed on the queue's clock.
    void after(double seconds, Job job);
    // Runs the job on the queue once the clock reads `deadline` or later.
    void at(double deadline, Job job);
    // Runs the job on the queue and waits for it. Called on the queue itself it
    // runs the job in place (waiting for itself would never end).
    virtual void sync(Job job) = 0;
    // True while the calling thread is running this queue's jobs.
    virtual bool isCurrent() const = 0;

protected:
    DispatchQueue(std::string label, std::shared_ptr<Clock> clock);

    // The jobs and their lock. Kept apart from the queue object so a queue's
    // thread can finish its loop safely when one of its own jobs released it.
    struct Store {
        explicit Store(std::shared_ptr<Clock> c) : clock(std::move(c)) {}
        // Moves timed jobs whose deadline has passed behind the ready ones,
        // then takes the first ready job. Needs `mutex` held.
        std::optional<Job> takeDue(double now);
        std::optional<double> nextDeadline() const;

        const std::shared_ptr<Clock> clock;
        mutable std::mutex mutex;
        std::condition_variable changed;
        // Jobs that may run now: async jobs with the clock reading when they
        // were posted, timed jobs with their deadline.
        struct Ready {
            double time;
            bool timed;
            Job job;
        };
        std::deque<Ready> ready;
        // Keyed by (deadline, posting sequence), so equal deadlines keep their order.
        std::map<std::pair<double, std::uint64_t>, Job> timed;
        std::uint64_t sequence = 0;
        bool stopping = false;
    };

    // Called after a job was posted, with the lock released.
    virtual void wake() = 0;

    const std::shared_ptr<Store> store_;

private:
    void post(std::optional<double> deadline, Job job);

    std::string label_;
};

} // namespace talvane
