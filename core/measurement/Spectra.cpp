/*
 * Feeds frames of the followed channel into averaged spectra. add fills the main FFT input; each
 * time it is full, hop updates sibilance and the voice average on voice, or the noise average near
 * the floor, and the input slides by half. addQuiet holds frames in a five-slot delay and passes
 * the oldest to addHum, which runs the finer FFT on non-overlapping blocks and blends them into
 * the hum average.
 */
#include "core/measurement/Spectra.hpp"

#include "core/measurement/Decibels.hpp"
#include "core/measurement/SpectrumView.hpp"
#include "platform/dsp/Dsp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace talvane {

PowerSpectrum::PowerSpectrum(int size, double sampleRate)
    : sampleRate_(sampleRate),
      log2n_(size > 0 ? static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(size))) : 0),
      fft_(size) {}

int PowerSpectrum::bin(double frequency) const {
    const double top = std::max(0, binCount() - 1);
    const double k = std::round(frequency / binWidth());
    if (!(k > 0)) return 0; // also NaN
    return static_cast<int>(std::min(k, top));
}

namespace {

// At 48 kHz this gives 4096 samples, about 85 ms; at 16 kHz, 2048.
int mainSize(double sampleRate) {
    if (sampleRate > 24000) return 4096;
    if (sampleRate > 12000) return 2048;
    return 1024;
}

int humSize(double sampleRate) {
    // Doubles from 1024 while below rate / 3, up to 2^24; at 48 kHz, 16000 needs 16384, giving
    // bins of about 2.9 Hz.
    int size = 1024;
    // Fine enough to part 50 Hz and 60 Hz lines and their neighbours: about 3 Hz bins.
    while (sampleRate / 3 > size && size < (1 << 24)) size *= 2;
    return size;
}

// Copies as much of `from` as fits into `into` after `filled`; gives the count copied.
std::size_t fill(std::vector<float>& into, int& filled, std::span<const float> from) {
    // filled must not exceed into's size; once full, n is 0 and nothing is copied.
    const std::size_t n = std::min(from.size(), into.size() - static_cast<std::size_t>(filled));
    std::copy_n(from.begin(), n, into.begin() + filled);
    filled += static_cast<int>(n);
    return n;
}

// average = average * (1 - w) + latest * w
void blend(std::vector<float>& average, const std::vector<float>& latest, float w) {
    Dsp::scaleAdd(average, 1.0f - w, latest, w, average);
}

} // namespace

Spectra::Spectra(int frameSize, double sampleRate)
    : Spectra(std::make_shared<PowerSpectrum>(mainSize(sampleRate), sampleRate),
              std::make_shared<PowerSpectrum>(humSize(sampleRate), sampleRate), frameSize) {}

// A negative frameSize counts as 0, which leaves the delay buffer empty.
Spectra::Spectra(std::shared_ptr<PowerSpectrum> main, std::shared_ptr<PowerSpectrum> fine, int frameSize)
    : fft(std::move(main)),
      input(static_cast<std::size_t>(fft->size()), 0.0f),
      hopPower(static_cast<std::size_t>(fft->binCount()), 0.0f),
      humFFT(std::move(fine)),
      humInput(static_cast<std::size_t>(humFFT->size()), 0.0f),
      frameSize(std::max(frameSize, 0)),
      humDelay(static_cast<std::size_t>(humDelayFrames) * static_cast<std::size_t>(std::max(frameSize, 0)), 0.0f),
      humBlock(static_cast<std::size_t>(humFFT->binCount()), 0.0f) {}

Spectra Spectra::reset() const {
    Spectra fresh(fft, humFFT, frameSize);
    fresh.sibilance = sibilance;
    return fresh;
}

void Spectra::add(std::span<const float> frame, bool isVoice, std::optional<float> floorDB, bool farEnd,
                  float levelDB) {
    // Noise is learned only once a floor exists and the frame is within 6 dB of it; e.g. floor -60
    // accepts levels up to -54.
    const bool learnNoise = floorDB && levelDB <= *floorDB + 6;
    const int size = fft->size();
    while (!frame.empty()) {
        // fill may take only part of the frame, so a long frame can complete more than one hop in
        // this loop.
        frame = frame.subspan(fill(input, filled, frame));
        if (filled < size) break;
        if (!farEnd) hop(isVoice, learnNoise, floorDB);
        // Consecutive spectra overlap by half.
        std::copy(input.begin() + size / 2, input.end(), input.begin());
        // Half a window stays as the start of the next, so the next hop comes after size / 2 new
        // samples.
        filled = size / 2;
    }
}

void Spectra::hop(bool isVoice, bool learnNoise, std::optional<float> floorDB) {
    fft->compute(input, hopPower);
    // E.g. 4096 at 48 kHz: 0.0427 s per hop, giving a voice weight of 0.0142 and a noise weight of
    // 0.0085.
    const double hopSeconds = 0.5 * fft->size() / fft->sampleRate(); // half a window: an even size halves exactly
    if (isVoice) {
        measureSibilance();
        limitHop();
        if (voice) {
            blend(*voice, hopPower, static_cast<float>(std::min(1.0, hopSeconds / 3))); // about 3 s
        } else {
            voice = hopPower;
        }
    } else if (learnNoise) {
        if (noise) {
            blend(*noise, hopPower, static_cast<float>(std::min(1.0, hopSeconds / 5))); // about 5 s
        } else {
            noise = hopPower;
            noiseLearnedAtDB = floorDB;
        }
    }
}

void Spectra::measureSibilance() {
    const double binWidth = fft->binWidth();
    // The 4 to 7.5 kHz band must lie within the spectrum.
    if (static_cast<double>(hopPower.size()) * binWidth < 7500) return;
    // Each band's power is divided by its width in Hz (3500 and 1000) and floored at silentPower
    // before conversion to dB.
    const float high = std::max(silentPower, SpectrumView::power(hopPower, binWidth, 4000, 7500) / 3500.0f);
    const float low = std::max(silentPower, SpectrumView::power(hopPower, binWidth, 1000, 2000) / 1000.0f);
    sibilance.append(powerToDB(high) - powerToDB(low));
}

void Spectra::limitHop() {
    // A single loud burst must not outweigh the running average: a hop never
    // weighs more than four times the average's total power.
    if (!voice) return;
    // E.g. an average totalling 1.0 and a hop totalling 10: the hop is scaled by 0.4, down to a
    // total of 4.
    const float h = Dsp::sum(hopPower);
    const float v = Dsp::sum(*voice);
    if (h > 0 && h > 4 * v) Dsp::scale(hopPower, 4 * v / h, hopPower);
}

void Spectra::addQuiet(std::span<const float> frame, bool learn) {
    if (!learn) {
        humHeld = 0; // the waiting frames may hold the onset of speech
        return;
    }
    const std::size_t slotSize = static_cast<std::size_t>(frameSize);
    // Delay full: the oldest held frame goes to the hum FFT and its slot is reused for the new
    // frame.
    if (humHeld == humDelayFrames) {
        const std::size_t oldest = static_cast<std::size_t>(humOldest);
        addHum(
            std::span<const float>(humDelay).subspan(oldest * slotSize, static_cast<std::size_t>(humLengths[oldest])));
        humOldest = (humOldest + 1) % humDelayFrames;
    } else {
        humHeld += 1;
    }
    // E.g. humOldest 4 with 5 held gives slot 3, the slot just emptied.
    const std::size_t slot = static_cast<std::size_t>((humOldest + humHeld - 1) % humDelayFrames);
    // Frames longer than frameSize are cut to the slot; humLengths keeps how many samples are
    // real.
    const std::size_t n = std::min(frame.size(), slotSize);
    std::copy_n(frame.begin(), n, humDelay.begin() + static_cast<std::ptrdiff_t>(slot * slotSize));
    humLengths[slot] = static_cast<int>(n);
}

void Spectra::addHum(std::span<const float> samples) {
    while (!samples.empty()) {
        samples = samples.subspan(fill(humInput, humFilled, samples));
        if (humFilled < humFFT->size()) break;
        humFFT->compute(humInput, humBlock);
        if (hum) {
            // Each new block weighs 0.3 in the hum average.
            blend(*hum, humBlock, 0.3f);
        } else {
            hum = humBlock;
        }
        humFilled = 0; // hum blocks do not overlap
    }
}

} // namespace talvane
