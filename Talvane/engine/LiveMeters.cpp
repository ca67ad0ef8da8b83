/*
 * Derives the panel's live values: marks say whether any timeline column has voice, other sounds
 * or clipping, and numbers round the meters for the details. append adds a tick's column through
 * the tracked timeline and then refreshes the marks from it.
 */
#include "Talvane/engine/LiveMeters.hpp"

#include <cmath>

namespace talvane {
namespace {

std::optional<float> wholeDecibels(std::optional<float> value) {
    if (!value) return std::nullopt;
    return std::round(*value);
}

} // namespace

LiveMeters::Marks::Marks(const Timeline& timeline) {
    for (const auto& column : timeline.columns) {
        voice = voice || column.voiceDB.has_value();
        others = others || column.otherDB.has_value();
        clipped = clipped || column.clipped;
    }
}

LiveMeters::Rounded::Rounded(const Meters& meters)
    : levelDB(wholeDecibels(meters.activeLevelDB)),
      floorDB(wholeDecibels(meters.floorDB)),
      snrDB(wholeDecibels(meters.snrDB)) {
    // Two places: 0.456 s becomes round(45.6) = 46, so 0.46.
    if (meters.reverbSeconds) reverb = std::round(*meters.reverbSeconds * 100) / 100;
}

LiveMeters::LiveMeters(const Meters& meters, const Timeline& timeline, std::vector<CheckRow> rows)
    : meters(meters), timeline(timeline), marks(Marks(timeline)), numbers(Rounded(meters)), rows(std::move(rows)) {}

TimelineColumn LiveMeters::append(const TickStats& tick) {
    const TimelineColumn column = timeline.mutate([&](Timeline& t) { return t.append(tick); });
    refreshMarks();
    return column;
}

void LiveMeters::refreshMarks() { marks.set(Marks(timeline.peek())); }

} // namespace talvane
