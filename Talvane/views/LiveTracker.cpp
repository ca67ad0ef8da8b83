#include "Talvane/views/LiveTracker.hpp"

#include "platform/observation/Observation.hpp"

namespace talvane {

std::shared_ptr<LiveTracker> LiveTracker::make(std::shared_ptr<DispatchQueue> mainQueue) {
    return std::make_shared<LiveTracker>(Private{}, std::move(mainQueue));
}

LiveTracker::LiveTracker(Private, std::shared_ptr<DispatchQueue> mainQueue) : mainQueue_(std::move(mainQueue)) {}

void LiveTracker::track(Apply apply) {
    ++generation_;
    arm(generation_, std::make_shared<Apply>(std::move(apply)));
}

void LiveTracker::cancel() { ++generation_; }

void LiveTracker::arm(int generation, const std::shared_ptr<Apply>& apply) {
    std::weak_ptr<LiveTracker> weak = weak_from_this();
    // The change is reported before the view may read the new value, and
    // possibly inside the setter: the re-run waits for the main queue.
    observation::withObservationTracking(*apply, [weak, generation, apply, queue = mainQueue_] {
        queue->async([weak, generation, apply] {
            const std::shared_ptr<LiveTracker> tracker = weak.lock();
            if (!tracker || tracker->generation_ != generation) return;
            tracker->arm(generation, apply);
        });
    });
}

} // namespace talvane
