#pragma once

#include "Talvane/recordings/Player.hpp"
#include "core/checks/Fix.hpp"
#include "core/diagnosis/CheckRow.hpp"
#include "core/diagnosis/PartRating.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/TickStats.hpp"
#include "platform/observation/Observation.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// One rated part of the chain as the panel shows it: the rating, the one-click
// fix for what decided it and, when no fix is left, the sentence on the limit.
struct PartLine {
    PartRating rating;
    std::optional<Fix> fix;
    std::optional<std::string> limit;

    bool operator==(const PartLine&) const = default;
};

// The values that change with every engine result (20 times a second). They
// live apart from the model's tracked state so that a result re-renders only
// the views that draw them, not everything that reads the model. Every field
// tells its readers only when its value changes; append() always tells the
// timeline's readers.
//
// Main thread only; the model owns the one instance.
class LiveMeters {
public:
    // What the timeline holds, for the legend under it.
    struct Marks {
        bool voice = false;   // some column has a voice level
        bool others = false;  // some column has an other-sounds level
        bool clipped = false; // some column is clipped

        Marks() = default;
        Marks(bool voice, bool others, bool clipped) : voice(voice), others(others), clipped(clipped) {}
        explicit Marks(const Timeline& timeline);
        bool operator==(const Marks&) const = default;
    };

    // The meters rounded as the technical details show them: whole decibels,
    // the reverberation to the hundredth of a second.
    struct Rounded {
        std::optional<float> levelDB;
        std::optional<float> floorDB;
        std::optional<float> snrDB;
        std::optional<double> reverb;

        Rounded() = default;
        explicit Rounded(const Meters& meters);
        bool operator==(const Rounded&) const = default;
    };

    LiveMeters(const Meters& meters, const Timeline& timeline, std::vector<CheckRow> rows);

    observation::Tracked<Meters> meters;
    observation::Tracked<Timeline> timeline;
    observation::Tracked<Marks> marks;
    observation::Tracked<Rounded> numbers;
    observation::Tracked<std::vector<CheckRow>> rows;
    observation::Tracked<std::vector<PartLine>> parts;

    // What plays and where. The model points it at its player's own state, so
    // the panel follows the playback position without going through the model.
    const Playback& playback() const { return *playback_; }
    Playback& playback() { return *playback_; }
    void usePlayback(std::shared_ptr<Playback> playback) { playback_ = std::move(playback); }

    // Adds one tick to the live timeline and answers its column.
    TimelineColumn append(const TickStats& tick);
    // Recomputes the marks after the timeline was moved or cleared; stores
    // them only when they differ.
    void refreshMarks();

private:
    std::shared_ptr<Playback> playback_ = std::make_shared<Playback>();
};

} // namespace talvane
