#pragma once

#include "core/measurement/Ring.hpp"
#include "core/measurement/TickStats.hpp"

#include <optional>

namespace talvane {

// What the panel draws for one tick of the last five seconds.
struct TimelineColumn {
    std::optional<float> voiceDB;      // the tick's voice level, only while it heard speech
    std::optional<float> otherDB;      // a non-voice sound, only when it stood out
    std::optional<float> backgroundDB; // the background estimate after the tick
    bool clipped = false;

    bool operator==(const TimelineColumn&) const = default;
};

// The newest columns, one per tick, with a slow background estimate so that a
// sound counts as "other" only when it stands out from the room and not merely
// from the voice's pauses.
struct Timeline {
    static constexpr double seconds = 5;

    Ring<TimelineColumn> columns{100};
    int appended = 0; // since creation or the last clear; keeps counting past the capacity
    std::optional<float> backgroundDB;

    int capacity() const { return columns.capacity(); }

    // Adds the tick's column (over the oldest once full) and returns it.
    TimelineColumn append(const TickStats& tick);
    // Empties the columns (keeping their room) and forgets the background.
    void clear();

    bool operator==(const Timeline&) const = default;
};

} // namespace talvane
