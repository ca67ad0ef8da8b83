#pragma once

#include "core/measurement/Biquad.hpp"
#include "core/measurement/EventTracker.hpp"
#include "core/measurement/FrameRecord.hpp"
#include "core/measurement/FrameStats.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/Ring.hpp"
#include "core/measurement/Separation.hpp"
#include "core/measurement/SoundTagging.hpp"
#include "core/measurement/SoundWindow.hpp"
#include "core/measurement/Spectra.hpp"
#include "core/measurement/TickStats.hpp"
#include "core/measurement/VoiceSeparator.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talvane {

// Turns the microphone's interleaved samples into per-frame measurements and,
// on request, a Meters snapshot of the last seconds. One per monitored device,
// used only on the analysis queue (no lock).
//
// Every 20 ms frame of every channel is measured; the loudest channel is
// followed; its frame runs through the voice separator and a voice gate with
// hangover, sure speech, the far-end hold, the click test, the decay tracker,
// a 500-frame history, the noise floor and pause noise (every fifth frame),
// the spectra and the sound tagger, in that order: the detectors downstream
// are tuned to it.
class Analyzer {
public:
    enum class VoiceGate { energy, separation };
    static constexpr VoiceGate defaultGate = VoiceGate::separation;

    static constexpr double frameSeconds = 0.02;
    static constexpr double tickSeconds = 0.05;
    static constexpr int maxChannels = 8;
    // Frames kept in the history (10 s).
    static constexpr int historyFrames = 500;

    // Ticks in a duration, rounded half away from zero.
    static int ticks(double seconds);
    // Voice over background in dB from a voice and a background power; nothing
    // when the voice is not above the background; at most 99.
    static std::optional<float> snr(float speech, float noise);

    // A rate that is not finite and positive is taken as the fallback rate.
    explicit Analyzer(double sampleRate, VoiceGate gate = defaultGate);

    // Interleaved samples with channelCount channels; channels beyond the eighth
    // are ignored, a trailing partial sample frame is ignored, and a 20 ms frame
    // may span calls. Samples that are not finite count as 0.
    void process(std::span<const float> samples, int channelCount);
    // The input volume or mute changed: the level history restarts on the tenth frame from now.
    void gainChanged();
    // The meters after the frames measured so far; restarts the tick's statistics.
    Meters snapshot();

    double sampleRate() const { return sampleRate_; }
    int frameSize() const { return frameSize_; }
    VoiceGate gate() const { return gate_; }
    const std::optional<Separation>& separation() const { return separation_; }
    int analysedChannel() const { return channel_; }

    // The far end's current level, set before each process call; nothing without a far-end tap.
    std::optional<float> farEndDB;
    // The sound tagger; dropped by the analyser when it stops delivering windows.
    std::unique_ptr<SoundTagging> tagger;

private:
    struct Levels {
        Ring<FrameRecord> history{historyFrames};
        std::int64_t frames = 0; // since the levels last restarted
        std::optional<float> floorDB;
        std::optional<float> pauseNoiseDB;
        std::optional<float> rumbleDB;
        int pauseFrames = 0;
        std::int64_t quietFrames = 0; // consecutive frames without voice or far end
        Spectra spectra;
    };

    struct BandFrame {
        float power = 0;
        float peak = 0;
    };
    struct Evidence {
        bool click = false;
        bool voice = false; // the frame counts as voice for decays and clipping
    };

    void analyseFrame();
    bool measureChannels();
    void followLoudestChannel();
    void settleAfterGainChange();
    BandFrame filterSpeechBand(std::span<const float> frame);
    void feedSeparator(std::span<const float> frame);
    bool farEndHolds();
    void gateVoice(float level, bool farEnd);
    bool countSureSpeech(float level, std::optional<float> floor, bool farEnd);
    Evidence weighEvidence(float level, float peakBandDB, std::optional<float> floor, bool farEnd);
    void stepDecays(std::optional<float> floor, bool farEnd, bool evidence);
    void recordFrame(const FrameStats& raw, float bandPower, float level, bool sure, const Evidence& evidence,
                     bool afterFloor, bool farEnd);
    void feedTagger(std::span<const float> frame);
    void restartLevels();
    void energyGate(float level);
    void separationGate(float level);
    void updateFloor();
    void pauseNoise(float floor);
    void takeWindows(std::vector<SoundWindow>&& windows);

    double sampleRate_;
    int frameSize_;
    VoiceGate gate_;
    int farEndHold_ = 0;
    VoiceSeparator separator_;
    std::optional<Separation> separation_;
    std::vector<std::vector<float>> frameBuffers_;
    std::vector<FrameStats> measures_;
    Biquad speechBand_;
    Biquad decayBand_;
    std::vector<float> decayFrame_;
    std::vector<float> bandFrame_;
    int filled_ = 0;
    EventTracker events_;
    TickStats tick_;
    std::vector<float> channelPower_;
    int channel_ = 0;
    int candidateRun_ = 0;
    int hangover_ = 0;
    bool voice_ = false;
    std::int64_t zeroFrames_ = 0;
    std::int64_t voiceFrames_ = 0;
    int sureRun_ = 0;
    std::int64_t sureFrames_ = 0;
    int speechWindows_ = 0;
    int recentSpeechWindows_ = 0;
    int settling_ = 0;
    Levels levels_;
    Ring<SoundWindow> sounds_{10};
    std::vector<SoundWindow> soundList_;
    std::map<SoundKind, int> soundCounts_;
    std::int64_t framesSinceWindow_ = 0;
    std::vector<float> floorScratch_; // the eligible levels of a floor update
};

std::string_view name(Analyzer::VoiceGate gate);
template <>
std::optional<Analyzer::VoiceGate> fromName<Analyzer::VoiceGate>(std::string_view name);

} // namespace talvane
