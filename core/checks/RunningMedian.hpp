#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace talvane {

// A histogram of float samples in fixed-width bins over a closed range, from
// which the median can be read at any time: a stretch of any length keeps its
// levels in constant memory, without keeping or sorting samples. The median is
// the bin value of the middle sample (the upper middle for an even count).
//
// The bins are shared on copy and copied on the first write, so the summaries
// that start from a template histogram allocate nothing until they are fed.
class RunningMedian {
public:
    // Bins low, low + step, ... up to the bin nearest `upper`.
    RunningMedian(float lower, float upper, float step);

    // Counts x in its nearest bin; below the range in the first bin, above it
    // (infinities too) in the last; NaN is not counted.
    void add(float x);
    // None before the first sample.
    std::optional<float> median() const;

    float low() const { return low_; }
    float step() const { return step_; }
    const std::vector<std::int32_t>& counts() const { return *counts_; }
    std::int64_t count() const { return count_; }

    friend bool operator==(const RunningMedian& a, const RunningMedian& b) {
        return a.low_ == b.low_ && a.step_ == b.step_ && a.count_ == b.count_ &&
               (a.counts_ == b.counts_ || *a.counts_ == *b.counts_);
    }

private:
    float low_;
    float step_;
    std::shared_ptr<std::vector<std::int32_t>> counts_;
    std::int64_t count_ = 0;
};

} // namespace talvane
