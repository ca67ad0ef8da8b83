#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace talvane {

// The small picture of a whole take or recording: at most 80 bars of voice and
// background height with a mark for other sounds, over the take's duration.
struct TakeOverview {
    struct Bin {
        float voice = 0;    // 0 (−60 dB or less) to 1 (0 dB)
        float noise = 0;    // 0 to 1, as voice
        bool other = false; // sounds other than the voice were present
        bool operator==(const Bin&) const = default;
    };

    std::vector<Bin> bins; // at most maxBins, in time order
    double duration = 0;   // seconds the bins cover

    static constexpr std::size_t maxBins = 80;
    // The share of a bin's points that must hear other sounds to mark the bin.
    static constexpr double otherShare = 0.2;

    // Points per bin: max(1, ⌈count / 80⌉).
    static std::size_t binSize(std::size_t count);

    // Folds the points into at most 80 bins: consecutive groups of binSize
    // points (the last may be shorter), each giving the group's highest voice
    // and noise (peaks stay visible) and the other-sound mark when at least a
    // fifth of its points have it. A height that is not finite counts as 0 and
    // every height is held to 0...1, so no bin carries a number a record could
    // not store.
    static TakeOverview folded(std::span<const Bin> points, double duration);

    // {"bins":[{"noise","other","voice"}...],"duration"}; every key written and
    // required. Reading refuses a height no float can hold and holds the others
    // to 0...1, as folding does.
    nlohmann::json toJSON() const;
    static std::optional<TakeOverview> fromJSON(const nlohmann::json& json);

    bool operator==(const TakeOverview&) const = default;
};

} // namespace talvane
