#include "core/measurement/Analyzer.hpp"

#include "core/measurement/Decibels.hpp"
#include "core/measurement/FrameMeter.hpp"
#include "core/measurement/Percentile.hpp"
#include "core/measurement/SampleGuard.hpp"
#include "core/measurement/SampleRate.hpp"
#include "platform/dsp/Dsp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace talvane {

namespace {

// Voice gate and sure speech.
constexpr float gateMinDB = -60;           // quieter frames are never voice
constexpr float separationOverFloorDB = 6; // separation gate and sure speech: this far above the floor
constexpr float energyOverFloorDB = 9;     // energy gate: this far above the floor
constexpr int energyRun = 3;               // loud frames in a row that open the energy gate
constexpr int energyHangover = 15;
constexpr int separationHangover = 10;
constexpr int sureRunFrames = 3; // the first two frames of a sure run are not sure yet
// Far end: louder than this makes a frame and the 24 after it far-end frames.
constexpr float farEndSpeaksDB = -55;
constexpr int farEndHoldFrames = 25;
// Channel following: slow smoothing, and a switch only for a clear difference.
constexpr float channelSmoothing = 0.01f;
constexpr float channelSwitchDB = 3;
// Click: a sharp peak in a loud frame right after a quiet one.
constexpr float clickCrestDB = 14;
constexpr float clickOverFloorDB = 10;
constexpr float clickQuietBeforeDB = 5;
// Decay tracking measures the decay band in 5 ms steps against the floor minus 3 dB.
constexpr double decayStepSeconds = 0.005;
constexpr float decayFloorMarginDB = 3;
// Floor and pause noise.
constexpr int floorMinRecords = 25;
constexpr int floorEveryFrames = 5;
constexpr std::int64_t sureCountsAfterFrames = 151;
constexpr double floorFraction = 0.1;
constexpr float pauseOverFloorDB = 12;
constexpr int pauseSkipBeforeVoice = 3; // a gate that needs 3 frames may have missed these
constexpr float noiseRelearnBelowDB = 6;
constexpr int spectraFloorAfterRecords = 100;
// Quiet stretch long enough for the hum spectrum.
constexpr std::int64_t humQuietFrames = 10;
// Sound windows.
constexpr std::int64_t taggerSilentFrames = 151; // just over 3 s; a tagger answers once a second
constexpr int overVoiceFrames = 50;
constexpr double overVoiceShare = 0.8;
constexpr int recentWindows = 5;
// Gain change: frames until the level history restarts.
constexpr int settlingFrames = 10;
// Snapshot windows, in frames.
constexpr int recentFrames = 250;
constexpr int clipFramesWindow = 150;
constexpr int peakFramesWindow = 15;
constexpr double clickSeconds = 5.0;

} // namespace

int Analyzer::ticks(double seconds) {
    const double n = std::round(seconds / tickSeconds);
    if (!std::isfinite(n) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
        std::fputs("Analyzer::ticks: duration out of range\n", stderr);
        std::abort();
    }
    return static_cast<int>(n);
}

std::optional<float> Analyzer::snr(float speech, float noise) {
    if (!(speech > noise)) return std::nullopt;
    if (noise <= 1e-13f) return 99.0f;
    const float db = 10.0f * std::log10(std::max((speech - noise) / noise, 1e-14f));
    if (!(db < 99.0f)) return 99.0f;
    return db;
}

Analyzer::Analyzer(double sampleRate, VoiceGate gate)
    : sampleRate_(usableSampleRate(sampleRate)),
      frameSize_(std::max(1, static_cast<int>(std::round(frameSeconds * sampleRate_)))),
      gate_(gate),
      separator_(sampleRate_),
      speechBand_(Biquad::highPass(100, 0.7071, sampleRate_)),
      decayBand_(Biquad::highPass(500, 0.7071, sampleRate_)),
      decayFrame_(static_cast<std::size_t>(frameSize_), 0.0f),
      bandFrame_(static_cast<std::size_t>(frameSize_), 0.0f),
      levels_{Ring<FrameRecord>(historyFrames), 0, {}, {}, {}, 0, 0, Spectra(frameSize_, sampleRate_)},
      soundCounts_(SoundWindow::counts(std::vector<SoundWindow>{})) {
    // Room for the decays of a late tick, so that the frame path does not allocate.
    tick_.decays.reserve(64);
    floorScratch_.reserve(historyFrames);
    soundList_.reserve(10);
}

void Analyzer::process(std::span<const float> samples, int channelCount) {
    if (channelCount <= 0) return;
    const int n = std::min(channelCount, maxChannels);
    if (n != static_cast<int>(frameBuffers_.size())) {
        frameBuffers_.assign(static_cast<std::size_t>(n),
                             std::vector<float>(static_cast<std::size_t>(frameSize_), 0.0f));
        measures_.assign(static_cast<std::size_t>(n), FrameStats{});
        channelPower_.assign(static_cast<std::size_t>(n), 0.0f);
        channel_ = std::min(n - 1, channel_);
        filled_ = 0; // a partly filled frame of the old layout is dropped
    }
    const std::size_t stride = static_cast<std::size_t>(channelCount);
    const std::size_t frames = samples.size() / stride;
    std::size_t next = 0;
    while (next < frames) {
        const std::size_t take = std::min(frames - next, static_cast<std::size_t>(frameSize_ - filled_));
        for (int c = 0; c < n; ++c) {
            float* out = frameBuffers_[static_cast<std::size_t>(c)].data() + filled_;
            const float* in = samples.data() + static_cast<std::size_t>(c) + stride * next;
            for (std::size_t j = 0; j < take; ++j) {
                const float v = in[j * stride];
                // One bad sample must not poison the filters, averages and sorts for good.
                out[j] = SampleGuard::clean(v);
            }
        }
        filled_ += static_cast<int>(take);
        next += take;
        if (filled_ == frameSize_) {
            analyseFrame();
            filled_ = 0;
        }
    }
}

void Analyzer::gainChanged() { settling_ = settlingFrames; }

void Analyzer::restartLevels() {
    levels_.history.removeAll();
    levels_.frames = 0;
    levels_.floorDB.reset();
    levels_.pauseNoiseDB.reset();
    levels_.rumbleDB.reset();
    levels_.pauseFrames = 0;
    levels_.quietFrames = 0;
    levels_.spectra = levels_.spectra.reset();
}

void Analyzer::analyseFrame() {
    const bool everyChannelZero = measureChannels();
    followLoudestChannel();
    const FrameStats& raw = measures_[static_cast<std::size_t>(channel_)];
    const std::span<const float> frame = frameBuffers_[static_cast<std::size_t>(channel_)];

    settleAfterGainChange();
    levels_.frames += 1;
    zeroFrames_ = everyChannelZero ? zeroFrames_ + 1 : 0;

    const BandFrame band = filterSpeechBand(frame);
    feedSeparator(frame);
    const bool farEnd = farEndHolds();
    const float level = powerToDB(band.power);
    const std::optional<float> floor = levels_.floorDB;
    gateVoice(level, farEnd);
    const bool sure = countSureSpeech(level, floor, farEnd);
    const Evidence evidence = weighEvidence(level, amplitudeToDB(band.peak), floor, farEnd);
    stepDecays(floor, farEnd, evidence.voice);
    recordFrame(raw, band.power, level, sure, evidence, floor.has_value(), farEnd);

    if (tick_.levelDB <= level) tick_.levelDB = level;
    tick_.voice = tick_.voice || voice_;
    tick_.clipped = tick_.clipped || raw.clipped;

    if (levels_.history.size() >= floorMinRecords && levels_.frames % floorEveryFrames == 0) updateFloor();
    std::optional<float> spectraFloor;
    if (levels_.history.size() >= spectraFloorAfterRecords) spectraFloor = levels_.floorDB;
    levels_.spectra.add(frame, voice_, spectraFloor, farEnd, level);
    feedTagger(frame);

    levels_.quietFrames = (farEnd || voice_) ? 0 : levels_.quietFrames + 1;
    levels_.spectra.addQuiet(frame, levels_.quietFrames >= humQuietFrames && levels_.floorDB.has_value());
}

bool Analyzer::measureChannels() {
    bool everyChannelZero = true;
    for (std::size_t i = 0; i < frameBuffers_.size(); ++i) {
        measures_[i] = FrameMeter::measure(frameBuffers_[i]);
        everyChannelZero = everyChannelZero && measures_[i].allZero;
    }
    return everyChannelZero;
}

// The loudest channel is followed slowly and only on a clear difference, so
// that a voice moving between two microphones does not flip the meters.
void Analyzer::followLoudestChannel() {
    std::size_t best = 0;
    for (std::size_t i = 0; i < frameBuffers_.size(); ++i) {
        channelPower_[i] += (measures_[i].power - channelPower_[i]) * channelSmoothing;
        if (channelPower_[i] > channelPower_[best]) best = i;
    }
    const auto followed = static_cast<std::size_t>(channel_);
    if (best != followed && powerToDB(channelPower_[best]) - powerToDB(channelPower_[followed]) > channelSwitchDB)
        channel_ = static_cast<int>(best);
}

// A gain change restarts the level history on its tenth frame, once the new
// gain has reached the samples.
void Analyzer::settleAfterGainChange() {
    if (settling_ <= 0) return;
    settling_ -= 1;
    if (settling_ == 0) restartLevels();
}

Analyzer::BandFrame Analyzer::filterSpeechBand(std::span<const float> frame) {
    std::copy(frame.begin(), frame.end(), bandFrame_.begin());
    speechBand_.process(bandFrame_);
    return {Dsp::meanSquare(bandFrame_), Dsp::maxMagnitude(bandFrame_)};
}

void Analyzer::feedSeparator(std::span<const float> frame) {
    if (auto report = separator_.feed(frame)) {
        separation_ = report;
        tick_.addSeparation(report->probability, report->voicePower, report->restPower);
    }
}

// A loud far-end frame and the ones held after it belong to the far end.
bool Analyzer::farEndHolds() {
    if (farEndDB && *farEndDB > farEndSpeaksDB) {
        farEndHold_ = farEndHoldFrames;
        return true;
    }
    const int h = farEndHold_ - 1;
    farEndHold_ = std::max(0, h);
    return h > 0;
}

// The voice gate, which the far end overrules.
void Analyzer::gateVoice(float level, bool farEnd) {
    if (gate_ == VoiceGate::separation)
        separationGate(level);
    else
        energyGate(level);
    if (farEnd) {
        voice_ = false;
        hangover_ = 0;
    } else if (voice_) {
        voiceFrames_ += 1;
    }
}

// Sure speech counts from the third frame of a run.
bool Analyzer::countSureSpeech(float level, std::optional<float> floor, bool farEnd) {
    if (separation_ && separation_->probability >= Separation::sureProbability &&
        separation_->voicePower > separation_->restPower && level > gateMinDB && !farEnd &&
        (!floor || level > *floor + separationOverFloorDB)) {
        sureRun_ += 1;
        if (sureRun_ >= sureRunFrames) {
            sureFrames_ += 1;
            return true;
        }
        return false;
    }
    sureRun_ = 0;
    return false;
}

Analyzer::Evidence Analyzer::weighEvidence(float level, float peakBandDB, std::optional<float> floor, bool farEnd) {
    Evidence evidence;
    if (!farEnd) {
        evidence.click = floor && peakBandDB - level >= clickCrestDB && level > *floor + clickOverFloorDB &&
                         events_.lastDB < *floor + clickQuietBeforeDB;
        evidence.voice = gate_ == VoiceGate::separation ? (separation_ && separation_->isVoice()) : voice_;
    }
    events_.lastDB = level;
    return evidence;
}

// Decay steps in the decay band (100 Hz, then 500 Hz high-pass) of the speech band.
void Analyzer::stepDecays(std::optional<float> floor, bool farEnd, bool evidence) {
    std::copy(bandFrame_.begin(), bandFrame_.end(), decayFrame_.begin());
    decayBand_.process(decayFrame_);
    const auto step = static_cast<std::size_t>(std::max(1.0, std::trunc(sampleRate_ * decayStepSeconds)));
    std::optional<float> decayFloor;
    if (!farEnd && floor) decayFloor = *floor - decayFloorMarginDB;
    for (std::size_t start = 0; start + step <= decayFrame_.size(); start += step) {
        const float power = Dsp::meanSquare(std::span<const float>(decayFrame_).subspan(start, step));
        if (auto rt60 = events_.step(power, decayFloor, evidence)) tick_.decays.push_back(*rt60);
    }
}

void Analyzer::recordFrame(const FrameStats& raw, float bandPower, float level, bool sure, const Evidence& evidence,
                           bool afterFloor, bool farEnd) {
    FrameRecord record;
    record.db = level;
    record.power = bandPower;
    record.peak = raw.peak;
    record.voice = voice_;
    record.sure = sure;
    record.clipped = raw.clipped;
    record.voiceClipped = raw.clipped && evidence.voice;
    record.lowPower = std::max(0.0f, raw.power - bandPower);
    record.click = evidence.click;
    record.silent = raw.allZero;
    record.afterFloor = afterFloor;
    record.farEnd = farEnd;
    levels_.history.append(record);
}

void Analyzer::feedTagger(std::span<const float> frame) {
    if (!tagger) return;
    auto windows = tagger->feed(frame);
    if (!windows.empty()) {
        framesSinceWindow_ = 0;
        takeWindows(std::move(windows));
    } else {
        framesSinceWindow_ += 1;
    }
    if (framesSinceWindow_ >= taggerSilentFrames) {
        // The tagger has stopped answering; the analyser runs on without sound tags.
        tagger.reset();
        sounds_.removeAll();
        soundList_.clear();
        soundCounts_ = SoundWindow::counts(soundList_);
    }
}

void Analyzer::energyGate(float level) {
    const std::optional<float> floor = levels_.floorDB;
    if (!floor) {
        voice_ = false;
        return;
    }
    if (level > gateMinDB && level > *floor + energyOverFloorDB) {
        candidateRun_ += 1;
        if (candidateRun_ >= energyRun) {
            voice_ = true;
            hangover_ = energyHangover;
            return;
        }
    } else {
        candidateRun_ = 0;
    }
    if (voice_) {
        hangover_ -= 1;
        if (hangover_ <= 0) voice_ = false;
    }
}

void Analyzer::separationGate(float level) {
    const std::optional<float> floor = levels_.floorDB;
    if (separation_ && separation_->isVoice() && level > gateMinDB &&
        (!floor || level > *floor + separationOverFloorDB)) {
        voice_ = true;
        hangover_ = separationHangover;
        return;
    }
    if (voice_) {
        hangover_ -= 1;
        if (hangover_ <= 0) voice_ = false;
    }
}

void Analyzer::updateFloor() {
    // Sure speech stays out of the first floor and of the first 150 frames.
    const bool allowSure = levels_.floorDB.has_value() || levels_.frames >= sureCountsAfterFrames;
    floorScratch_.clear();
    for (const FrameRecord& r : levels_.history)
        if (!r.farEnd && (!r.sure || allowSure)) floorScratch_.push_back(r.db);
    const std::size_t count = floorScratch_.size();
    if (count < static_cast<std::size_t>(floorMinRecords)) return;
    const std::size_t index = std::min(count - 1, static_cast<std::size_t>(floorFraction * static_cast<double>(count)));
    std::nth_element(floorScratch_.begin(), floorScratch_.begin() + static_cast<std::ptrdiff_t>(index),
                     floorScratch_.end());
    const float floor = floorScratch_[index];
    levels_.floorDB = floor;
    pauseNoise(floor);

    // A noise spectrum learned in a louder moment is learned again at the lower floor.
    Spectra& spectra = levels_.spectra;
    if (spectra.noiseLearnedAtDB && floor < *spectra.noiseLearnedAtDB - noiseRelearnBelowDB) {
        spectra.noise.reset();
        spectra.noiseLearnedAtDB.reset();
    }
}

void Analyzer::pauseNoise(float floor) {
    // Newest to oldest; a voice frame takes the three frames before it along,
    // since the gate may have opened late.
    double power = 0;
    double lowPower = 0;
    int pauses = 0;
    int silentPauses = 0;
    bool voice = false;
    int skip = 0;
    for (int i = levels_.history.size() - 1; i >= 0; --i) {
        const FrameRecord& r = levels_.history[i];
        if (r.voice) {
            voice = true;
            skip = pauseSkipBeforeVoice;
            continue;
        }
        if (skip > 0) {
            skip -= 1;
            continue;
        }
        if (r.farEnd || !r.afterFloor || r.db > floor + pauseOverFloorDB) continue;
        if (r.silent) {
            silentPauses += 1;
            continue;
        }
        power += r.power;
        lowPower += r.lowPower;
        pauses += 1;
    }
    if (pauses == 0 && silentPauses > 0 && voice) {
        // Speech with nothing but exact zeros between the words: a noise gate
        // or suppressor cleared the pauses, and the background is as quiet as
        // a signal can be. A stream of zeros alone says nothing of a room.
        levels_.pauseNoiseDB = silentDB;
        levels_.rumbleDB = silentDB;
        levels_.pauseFrames = silentPauses;
        return;
    }
    if (pauses == 0) {
        levels_.pauseNoiseDB.reset();
        levels_.rumbleDB.reset();
        levels_.pauseFrames = 0;
        return;
    }
    levels_.pauseNoiseDB = powerToDB(static_cast<float>(power / pauses));
    levels_.rumbleDB = powerToDB(static_cast<float>(lowPower / pauses));
    levels_.pauseFrames = pauses;
}

void Analyzer::takeWindows(std::vector<SoundWindow>&& windows) {
    // The user counts as speaking over a window when most of the last second was voice.
    const int count = std::min(overVoiceFrames, levels_.history.size());
    int voiced = 0;
    for (int i = levels_.history.size() - count; i < levels_.history.size(); ++i)
        if (levels_.history[i].voice) voiced += 1;
    const bool overVoice = static_cast<double>(voiced) / overVoiceFrames > overVoiceShare;

    for (SoundWindow& w : windows) {
        w.overVoice = overVoice;
        if (w.heard(SoundKind::speech)) speechWindows_ += 1;
        sounds_.append(std::move(w));
    }
    soundList_.assign(sounds_.begin(), sounds_.end());
    recentSpeechWindows_ = 0;
    for (int i = std::max(0, sounds_.size() - recentWindows); i < sounds_.size(); ++i)
        if (sounds_[i].heard(SoundKind::speech)) recentSpeechWindows_ += 1;
    soundCounts_ = SoundWindow::counts(sounds_);
}

Meters Analyzer::snapshot() {
    Meters m;
    const Ring<FrameRecord>& history = levels_.history;
    const int count = history.size();
    const int w250 = std::max(0, count - recentFrames);
    const int w150 = std::max(0, count - clipFramesWindow);
    const int w15 = std::max(0, count - peakFramesWindow);

    m.channel = channel_;
    m.levelDB = count > 0 ? history.back().db : silentDB;
    float peak = 0;
    for (int i = w15; i < count; ++i) peak = std::max(peak, history[i].peak);
    m.peakDB = amplitudeToDB(peak);
    m.isVoice = voice_;
    m.floorDB = levels_.floorDB;
    m.pauseNoiseDB = levels_.pauseNoiseDB;
    m.rumbleDB = levels_.rumbleDB;

    int voice = 0, sure = 0, clicks = 0;
    double voicePower = 0;
    for (int i = w250; i < count; ++i) {
        const FrameRecord& r = history[i];
        if (r.voice) {
            voice += 1;
            voicePower += r.power;
        }
        if (r.sure) sure += 1;
        if (r.click) clicks += 1;
    }
    if (voice > 0 && levels_.floorDB) {
        const auto p = static_cast<float>(voicePower / voice);
        m.activeLevelDB = powerToDB(p);
        const float noiseDB = levels_.pauseNoiseDB.value_or(*levels_.floorDB);
        m.snrDB = snr(p, dbToPower(noiseDB));
    }
    m.recentVoiceSeconds = voice * frameSeconds;
    m.totalVoiceSeconds = static_cast<double>(voiceFrames_) * frameSeconds;
    m.recentSureSeconds = sure * frameSeconds;
    m.totalSureSeconds = static_cast<double>(sureFrames_) * frameSeconds;
    if (tagger) {
        m.totalSpeechWindows = speechWindows_;
        m.recentSpeechWindows = recentSpeechWindows_;
    }
    m.pauseSeconds = levels_.pauseFrames * frameSeconds;

    int clipFrames = 0, firstClip = -1, lastClip = -1;
    for (int i = w150; i < count; ++i) {
        const FrameRecord& r = history[i];
        if (r.voiceClipped) {
            clipFrames += 1;
            if (firstClip < 0) firstClip = i;
            lastClip = i;
        }
        m.signalClipped = m.signalClipped || r.clipped;
    }
    m.clipFrames = clipFrames;
    m.clipSpanSeconds = clipFrames > 0 ? (lastClip - firstClip) * frameSeconds : 0.0;
    m.zeroSeconds = static_cast<double>(zeroFrames_) * frameSeconds;

    const Spectra& spectra = levels_.spectra;
    if (spectra.voice) m.voiceSpectrum = SpectrumView{*spectra.voice, spectra.fft->binWidth()};
    if (spectra.noise) m.noiseSpectrum = SpectrumView{*spectra.noise, spectra.fft->binWidth()};
    if (spectra.hum) m.humSpectrum = SpectrumView{*spectra.hum, spectra.humFFT->binWidth()};
    if (spectra.sibilance.size() >= 20) m.sibilanceDB = percentile(spectra.sibilance, 0.9);
    m.reverbSeconds = events_.reverbSeconds;
    m.clicksPerSecond = clicks / clickSeconds;
    if (tagger) {
        m.soundWindows = soundList_;
        m.soundCounts = soundCounts_;
    }
    m.farEndHeard = farEndDB && *farEndDB > silentDB;
    m.tick = tick_;

    // Start the next tick afresh, keeping the room reserved for its decays.
    tick_.levelDB = silentDB;
    tick_.voice = false;
    tick_.clipped = false;
    tick_.voiceDB.reset();
    tick_.restDB.reset();
    tick_.speech = false;
    tick_.decays.clear();
    return m;
}

std::string_view name(Analyzer::VoiceGate gate) {
    return gate == Analyzer::VoiceGate::energy ? "energy" : "separation";
}

template <>
std::optional<Analyzer::VoiceGate> fromName<Analyzer::VoiceGate>(std::string_view name) {
    if (name == "energy") return Analyzer::VoiceGate::energy;
    if (name == "separation") return Analyzer::VoiceGate::separation;
    return std::nullopt;
}

} // namespace talvane
