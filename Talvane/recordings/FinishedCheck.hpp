#pragma once

#include "core/checks/CheckOutcome.hpp"
#include "core/checks/ReadyCheck.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "platform/time/Date.hpp"

#include <optional>
#include <vector>

namespace talvane {

// What a finished check hands to the recordings side with its samples.
struct FinishedCheck {
    ReadyCheck check;
    DeviceFacts device;
    CheckOutcome outcome;
    double duration = 0;
    std::optional<CallScore> score;
    Date start;
    // The check's timeline, oldest first: the take's overview strip.
    std::vector<TimelineColumn> columns;
};

} // namespace talvane
