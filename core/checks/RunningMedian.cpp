#include "core/checks/RunningMedian.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace talvane {

RunningMedian::RunningMedian(float lower, float upper, float step) : low_(lower), step_(step) {
    const float span = std::round((upper - lower) / step);
    // A range that makes no bins still keeps one, so every sample has a place.
    const auto n = std::isfinite(span) && span > 0 ? static_cast<std::size_t>(std::min(span, 1e7f)) : 0;
    counts_ = std::make_shared<std::vector<std::int32_t>>(n + 1, 0);
}

void RunningMedian::add(float x) {
    const float index = std::round((x - low_) / step_);
    if (std::isnan(index)) return;
    // Clamped while still a float: an infinite or huge index has no integer form.
    const auto last = static_cast<float>(counts_->size() - 1);
    const auto bin = static_cast<std::size_t>(std::clamp(index, 0.0f, last));
    if (counts_.use_count() != 1) {
        counts_ = std::make_shared<std::vector<std::int32_t>>(*counts_);
    } else {
        // Pairs with the release of the last other owner, so its reads come before these writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    (*counts_)[bin] += 1;
    count_ += 1;
}

std::optional<float> RunningMedian::median() const {
    const std::int64_t half = count_ / 2;
    std::int64_t sum = 0;
    const auto& bins = *counts_;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i] == 0) continue;
        sum += bins[i];
        if (sum > half) {
            const float offset = static_cast<float>(i) * step_;
            return low_ + offset;
        }
    }
    return std::nullopt;
}

} // namespace talvane
