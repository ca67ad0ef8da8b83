#pragma once

#include <span>

namespace talvane {

// Power spectrum of a Hann-windowed real frame. Bin k of the result is
// |DFT_k(x * w)|^2 * 2 / (sum of w)^2 for k < size / 2, so a sine of amplitude A
// centred on a bin gives that bin A^2 / 2 (its mean square); bin 0 holds the DC
// term alone and the Nyquist term is not reported.
//
// FFT plans are made once per size for the whole process, under one planner
// lock (the planner is not thread-safe); every instance owns its own aligned
// scratch, so instances can run on different threads.
class HannPowerFFT {
public:
    // size must be a power of two, at least 1; anything else stops the program.
    explicit HannPowerFFT(int size);
    ~HannPowerFFT();
    HannPowerFFT(const HannPowerFFT&) = delete;
    HannPowerFFT& operator=(const HannPowerFFT&) = delete;

    int size() const { return size_; }
    int binCount() const { return size_ / 2; }

    // samples must hold exactly size() values and out exactly binCount();
    // anything else stops the program. Allocates nothing.
    void compute(std::span<const float> samples, std::span<float> out);

private:
    int size_;
    void* plan_;      // shared, owned by the process-wide plan cache
    float* window_;   // size: the periodic Hann window, 0.5 * (1 - cos(2 pi n / size))
    float* windowed_; // size, FFT input
    void* spectrum_;  // size / 2 + 1 complex values, FFT output
    float scale_;
};

} // namespace talvane
