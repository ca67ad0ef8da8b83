#pragma once

#include "core/measurement/Ring.hpp"
#include "platform/dsp/HannPowerFFT.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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

// The analyser's averaged spectra of the followed channel: the voice spectrum
// (hops during voice), the noise spectrum (quiet hops near the floor), the hum
// spectrum (a finer, slower spectrum of long quiet stretches) and the running
// sibilance ratio. Copies share the two FFTs, which are made once.
struct Spectra {
    // Frames held back before the hum FFT, so that the end of a quiet stretch,
    // which may already hold the onset of speech, never reaches it.
    static constexpr int humDelayFrames = 5;

    std::shared_ptr<PowerSpectrum> fft; // 4096 above 24 kHz, 2048 above 12 kHz, else 1024
    std::vector<float> input;           // fft->size()
    int filled = 0;
    std::vector<float> hopPower; // fft->size() / 2: the latest hop's spectrum
    std::optional<std::vector<float>> voice;
    Ring<float> sibilance{140}; // latest sibilance ratios in dB
    std::optional<std::vector<float>> noise;
    std::optional<float> noiseLearnedAtDB;
    std::shared_ptr<PowerSpectrum> humFFT; // the smallest of 1024, 2048, ... at least rate / 3
    std::vector<float> humInput;
    int humFilled = 0;
    int frameSize;
    std::vector<float> humDelay;                  // humDelayFrames * frameSize
    std::array<int, humDelayFrames> humLengths{}; // samples kept in each slot
    int humHeld = 0;
    int humOldest = 0;
    std::vector<float> humBlock; // humFFT->size() / 2
    std::optional<std::vector<float>> hum;

    Spectra(int frameSize, double sampleRate);

    // One frame of the followed channel (unfiltered). floorDB is given only once
    // the floor is known; farEnd frames move the input on but add to no spectrum.
    void add(std::span<const float> frame, bool voice, std::optional<float> floorDB, bool farEnd, float levelDB);
    // One frame, and whether it belongs to a long quiet stretch.
    void addQuiet(std::span<const float> frame, bool learn);
    // A fresh state for a level restart; the FFTs and the sibilance ratios stay.
    Spectra reset() const;

private:
    Spectra(std::shared_ptr<PowerSpectrum> fft, std::shared_ptr<PowerSpectrum> humFFT, int frameSize);
    void hop(bool voice, bool learnNoise, std::optional<float> floorDB);
    void measureSibilance();
    void limitHop();
    void addHum(std::span<const float> samples);
};

} // namespace talvane
