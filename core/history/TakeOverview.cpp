/*
 * Folds a take's per-point voice and noise heights into at most 80 time-ordered bins and writes
 * them to JSON and back. `height` is applied both when folding and when reading, so every bin
 * holds a finite value in 0...1.
 */
#include "core/history/TakeOverview.hpp"

#include "platform/json/JsonFloat.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

// Not a number or infinite gives 0; 1.3 gives 1, and -0.2 gives 0.
float height(float h) { return std::isfinite(h) ? std::clamp(h, 0.0f, 1.0f) : 0.0f; }

} // namespace

// 81 points give 81/80 = 1 plus 1 for the remainder, so 2. 160 points give 2, and 0 points give 1.
std::size_t TakeOverview::binSize(std::size_t count) {
    // Integer ceiling: the same as ⌈count / 80⌉ in floating point for every count
    // a collection can hold, without its rounding for huge counts.
    return std::max<std::size_t>(1, count / maxBins + (count % maxBins != 0));
}

TakeOverview TakeOverview::folded(std::span<const Bin> points, double duration) {
    TakeOverview overview{{}, duration};
    const std::size_t size = binSize(points.size());
    // With no points the reserve is 0 and the loop never runs, so the bins stay empty.
    overview.bins.reserve((points.size() + size - 1) / size);
    for (std::size_t start = 0; start < points.size(); start += size) {
        // 81 points in groups of 2 make 41 bins; the last holds 1 point.
        const auto group = points.subspan(start, std::min(size, points.size() - start));
        Bin bin;
        std::size_t others = 0;
        for (const Bin& p : group) {
            bin.voice = std::max(bin.voice, height(p.voice));
            bin.noise = std::max(bin.noise, height(p.noise));
            others += p.other ? 1 : 0;
        }
        // Comparing as doubles avoids integer rounding: a group of 2 needs 1 mark (1 ≥ 0.4), while
        // a group of 10 needs 2.
        bin.other = static_cast<double>(others) >= otherShare * static_cast<double>(group.size());
        overview.bins.push_back(bin);
    }
    return overview;
}

nlohmann::json TakeOverview::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Bin& b : bins)
        list.push_back(
            {{"voice", JsonFloat::value(b.voice)}, {"noise", JsonFloat::value(b.noise)}, {"other", b.other}});
    return {{"bins", std::move(list)}, {"duration", duration}};
}

std::optional<TakeOverview> TakeOverview::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto list = json.find("bins");
    const auto seconds = json.find("duration");
    if (list == json.end() || !list->is_array() || seconds == json.end()) return std::nullopt;
    const auto duration = JsonFloat::readDouble(*seconds);
    if (!duration) return std::nullopt;
    TakeOverview overview{{}, *duration};
    overview.bins.reserve(list->size());
    for (const auto& item : *list) {
        if (!item.is_object()) return std::nullopt;
        const auto v = item.find("voice");
        const auto n = item.find("noise");
        const auto o = item.find("other");
        // "other" must be a boolean, while the heights must be numbers a float can hold.
        if (v == item.end() || n == item.end() || o == item.end() || !o->is_boolean()) return std::nullopt;
        const auto voice = JsonFloat::read(*v);
        const auto noise = JsonFloat::read(*n);
        if (!voice || !noise) return std::nullopt;
        overview.bins.push_back({height(*voice), height(*noise), o->get<bool>()});
    }
    return overview;
}

} // namespace talvane
