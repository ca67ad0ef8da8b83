#pragma once

#include <span>

#include "platform/dsp/HannPowerFFT.hpp"

namespace talvane {

// A Hann-windowed power spectrum of `size` samples at a given rate: bin k is
// centred at k * binWidth Hz and holds the power (mean square) there.
class PowerSpectrum {
public:
  // size must be a power of two, at least 1; anything else stops the program.
  PowerSpectrum(int size, double sampleRate);

  int size() const { return fft_.size(); }
  double sampleRate() const { return sampleRate_; }
  unsigned log2n() const { return log2n_; }
  double binWidth() const { return sampleRate_ / size(); }
  int binCount() const { return size() / 2; }

  // samples: exactly size(); out: exactly binCount(). Wrong lengths stop the program.
  void compute(std::span<const float> samples, std::span<float> out) { fft_.compute(samples, out); }

  // The nearest bin to a frequency, held to 0 ... binCount() - 1.
  int bin(double frequency) const;

private:
  double sampleRate_;
  unsigned log2n_;
  HannPowerFFT fft_;
};

}  // namespace talvane
