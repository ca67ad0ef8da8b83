#pragma once

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>

namespace talvane {

// Keeps a live view redrawing whenever what it drew from changes, without
// timers. The change tracking of observable fields reports only the first
// change after a read; the tracker turns that into a lasting subscription:
// after each change it runs the view's apply closure again on the main queue,
// once the new value is stored, and registers anew what that run read.
//
// A burst of changes before the main queue runs gives one run of `apply`.
// Only what the last run read is watched. A later track() or a cancel() ends
// the chain that was armed before, at its next change. The view owns the
// tracker; a pending re-run holds it weakly and does nothing once it is gone.
//
// Main thread only. `apply` holds its view weakly and reads nothing once the
// view is gone, which ends the chain.
class LiveTracker : public std::enable_shared_from_this<LiveTracker> {
public:
    using Apply = std::function<void()>;

    // Re-runs are posted to `mainQueue` (the application's main queue).
    static std::shared_ptr<LiveTracker> make(std::shared_ptr<DispatchQueue> mainQueue);

    // Runs `apply` now, registering its reads, and keeps it running after
    // every change of them.
    void track(Apply apply);
    // Stops the current chain at its next change.
    void cancel();

    int generation() const { return generation_; }

private:
    struct Private {};

public:
    LiveTracker(Private, std::shared_ptr<DispatchQueue> mainQueue);

private:
    void arm(int generation, const std::shared_ptr<Apply>& apply);

    std::shared_ptr<DispatchQueue> mainQueue_;
    int generation_ = 0;
};

} // namespace talvane
