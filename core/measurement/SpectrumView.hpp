#pragma once

#include <span>
#include <vector>

namespace talvane {

// A read-only averaged power spectrum: bin k is centred at k * binWidth Hz,
// bin 0 is the DC term.
struct SpectrumView {
    std::vector<float> bins;
    double binWidth = 0;

    double nyquist() const { return binWidth * static_cast<double>(bins.size()); }

    // Sum of the bins from max(1, ceil(low / binWidth)) up to, not including,
    // min(count, ceil(high / binWidth)); 0 for an empty range. DC never counts.
    float power(double low, double high) const { return power(bins, binWidth, low, high); }
    // Power density of the band in dB: powerToDB(max(power, 1e-14) / (high - low)).
    float levelDB(double low, double high) const;

    // The same band sum over any spectrum.
    static float power(std::span<const float> bins, double binWidth, double low, double high);

    bool operator==(const SpectrumView&) const = default;
};

} // namespace talvane
