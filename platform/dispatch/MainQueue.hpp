#pragma once

#include "platform/dispatch/DispatchQueue.hpp"

namespace talvane {

// The main thread's queue. It has no thread of its own: the application drains
// it from its event loop, tests drain it by hand. It belongs to the thread that
// created it (or that last called bindToCurrentThread()); isCurrent() and sync()
// go by that thread.
class MainQueue final : public DispatchQueue {
public:
    explicit MainQueue(std::shared_ptr<Clock> clock = Clock::system());

    // The process's main queue, created on first use by the calling thread.
    static std::shared_ptr<MainQueue> shared();

    // Called from any thread right after a job was posted (with no lock held),
    // so an event loop can schedule a drain(). Set it before other threads post.
    void setWakeup(std::function<void()> wakeup);
    void bindToCurrentThread();

    // Runs every job that is due now, including the ones those jobs post that
    // are due; returns how many ran. Call it on the owning thread.
    std::size_t drain();
    // The earliest deadline of a timed job, when one is waiting; an event loop
    // sets a timer for it.
    std::optional<double> nextDeadline() const;
    // Tests: waits (in real time, at most `timeoutSeconds`) until `done` holds,
    // draining the queue whenever something is due; returns whether it held.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    void sync(Job job) override;
    bool isCurrent() const override;

protected:
    void wake() override;

private:
    std::thread::id owner_;
    std::function<void()> wakeup_;
};

} // namespace talvane
