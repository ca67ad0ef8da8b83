#include "core/diagnosis/Timeline.hpp"

#include <algorithm>

namespace talvane {

TimelineColumn Timeline::append(const TickStats& tick) {
    const std::optional<float> voice = tick.speech ? tick.voiceDB : std::nullopt;
    std::optional<float> other;
    if (tick.restDB) {
        const float rest = *tick.restDB;
        const float base = backgroundDB.value_or(rest);
        const float threshold = voice ? std::max(base + 6, *voice - 15) : base + 6;
        if (rest > threshold) other = rest;
        // Only a tick without the user's voice moves the estimate: down at once,
        // up by at most half a decibel per tick.
        if (!voice) backgroundDB = std::min(base + 0.5f, rest);
    }
    const TimelineColumn column{voice, other, backgroundDB, tick.clipped};
    columns.append(column);
    appended += 1;
    return column;
}

void Timeline::clear() {
    columns.removeAll();
    appended = 0;
    backgroundDB.reset();
}

} // namespace talvane
