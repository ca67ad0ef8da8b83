/*
 * Sums the bins of a power spectrum that fall inside a frequency band and turns that sum into a
 * power density in decibels; levelDB reaches the static sum through the member overload.
 */
#include "core/measurement/SpectrumView.hpp"

#include "core/measurement/Decibels.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

// ceil(f / binWidth) held to 0 ... count before it becomes an index.
std::size_t edge(double frequency, double binWidth, std::size_t count) {
    const double k = std::ceil(frequency / binWidth);
    // Example: 250 Hz with 100 Hz bins gives ceil(2.5) = 3, while zero, negative and NaN
    // frequencies all give index 0.
    if (!(k > 0)) return 0; // also NaN
    return k >= static_cast<double>(count) ? count : static_cast<std::size_t>(k);
}

} // namespace

float SpectrumView::power(std::span<const float> bins, double binWidth, double low, double high) {
    if (!(binWidth > 0)) return 0;
    const std::size_t from = std::max<std::size_t>(1, edge(low, binWidth, bins.size()));
    const std::size_t to = edge(high, binWidth, bins.size());
    double total = 0;
    for (std::size_t i = from; i < to; ++i) total += bins[i];
    return static_cast<float>(total);
}

float SpectrumView::levelDB(double low, double high) const {
    // The floor keeps an empty or silent band finite, and dividing by the width gives power per
    // Hz.
    return powerToDB(static_cast<float>(std::max(power(low, high), silentPower) / (high - low)));
}

} // namespace talvane
