#include "platform/dsp/HannPowerFFT.hpp"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numbers>

namespace talvane {

namespace {

[[noreturn]] void fail(const char* message) {
    std::fprintf(stderr, "HannPowerFFT: %s\n", message);
    std::abort();
}

// One forward real plan per size, kept for the life of the process. Plans are
// executed with the new-array interface, which is safe from any thread as long
// as the arrays are aligned like the ones the plan was made with (both come
// from fftwf_malloc). The table is never destroyed, since a queue's thread may
// still measure while the process exits; it stays reachable through a static
// pointer, so a leak checker does not count the plans as lost.
fftwf_plan planFor(int size) {
    static std::mutex plannerLock;
    static auto* const plans = new std::map<int, fftwf_plan>();
    std::lock_guard<std::mutex> lock(plannerLock);
    if (auto it = plans->find(size); it != plans->end()) return it->second;
    float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size) / 2 + 1);
    if (!in || !out) fail("out of memory while planning");
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    if (!plan) fail("no FFT plan for this size");
    plans->emplace(size, plan);
    return plan;
}

} // namespace

HannPowerFFT::HannPowerFFT(int size) : size_(size) {
    if (size < 1 || (size & (size - 1)) != 0) fail("size must be a power of two");
    plan_ = planFor(size);
    const std::size_t n = static_cast<std::size_t>(size);
    window_ = fftwf_alloc_real(n);
    windowed_ = fftwf_alloc_real(n);
    spectrum_ = fftwf_alloc_complex(n / 2 + 1);
    if (!window_ || !windowed_ || !spectrum_) fail("out of memory");
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(n))));
        total += window_[i];
        windowed_[i] = 0;
    }
    scale_ = static_cast<float>(2.0 / (total * total));
}

HannPowerFFT::~HannPowerFFT() {
    fftwf_free(window_);
    fftwf_free(windowed_);
    fftwf_free(spectrum_);
}

void HannPowerFFT::compute(std::span<const float> samples, std::span<float> out) {
    if (samples.size() != static_cast<std::size_t>(size_)) fail("compute needs exactly size samples");
    if (out.size() != static_cast<std::size_t>(binCount())) fail("compute needs exactly size / 2 bins");
    for (int i = 0; i < size_; ++i) windowed_[i] = samples[static_cast<std::size_t>(i)] * window_[i];
    auto* spectrum = static_cast<fftwf_complex*>(spectrum_);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), windowed_, spectrum);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const float re = spectrum[k][0], im = spectrum[k][1];
        out[k] = (re * re + im * im) * scale_;
    }
}

} // namespace talvane
