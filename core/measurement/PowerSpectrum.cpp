/*
 * Builds the spectrum's FFT and finds the nearest bin to a frequency, held to the spectrum's
 * range.
 */
#include "core/measurement/PowerSpectrum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace talvane {

PowerSpectrum::PowerSpectrum(int size, double sampleRate)
    : sampleRate_(sampleRate),
      log2n_(size > 0 ? static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(size))) : 0),
      fft_(size) {}

int PowerSpectrum::bin(double frequency) const {
  const double top = std::max(0, binCount() - 1);
  // At 48 kHz with 1024 samples, bins are 46.875 Hz wide, so 100 Hz rounds to bin 2.
  const double k = std::round(frequency / binWidth());
  if (!(k > 0)) return 0;  // also NaN
  return static_cast<int>(std::min(k, top));
}

}  // namespace talvane
