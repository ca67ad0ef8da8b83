#pragma once

#include <cmath>
#include <span>

namespace talvane {

// Linear interpolation from any rate to a target rate, continuous across
// buffers: the value at a position in the last sample interval of one buffer
// is produced by the next call, so the output stream has no seam.
struct LinearResampler {
    double step = 1; // input samples per output sample
    double position =
        0;          // read position of the next output sample, relative to the next buffer (-1 ... 0 between calls)
    float last = 0; // the last sample of the previous buffer

    LinearResampler() = default;
    LinearResampler(double fromRate, double toRate) : step(fromRate / toRate) {}

    // Hands each output sample to sink in order. `clean` maps every input sample
    // before it is used.
    template <class Sink, class Clean>
    void process(std::span<const float> samples, Clean&& clean, Sink&& sink) {
        const std::size_t count = samples.size();
        if (count == 0) return;
        const double end = static_cast<double>(count) - 1;
        double p = position;
        while (p < end) {
            const double i = std::floor(p);
            const float fraction = static_cast<float>(p - i);
            float a, b;
            if (i < 0) {
                a = last;
                b = clean(samples[0]);
            } else {
                const std::size_t k = static_cast<std::size_t>(i);
                a = clean(samples[k]);
                b = clean(samples[k + 1]);
            }
            sink(a + (b - a) * fraction);
            p += step;
        }
        position = p - static_cast<double>(count);
        last = clean(samples[count - 1]);
    }
};

} // namespace talvane
