#pragma once

#include "core/measurement/Decibels.hpp"
#include "core/measurement/SoundKind.hpp"
#include "core/measurement/SoundWindow.hpp"
#include "core/measurement/SpectrumView.hpp"
#include "core/measurement/TickStats.hpp"

#include <map>
#include <optional>
#include <vector>

namespace talvane {

// The analyser's answer after each tick: what the last seconds of the
// microphone signal sound like. Levels in dBFS, durations in seconds. The
// recent values look at the last 250 frames (5 s), the clip values at the last
// 150 (3 s) and the peak at the last 15 (0.3 s); fewer while the history is shorter.
struct Meters {
    // A bookmark of the speech totals at one moment.
    struct SpeechTotals {
        double voice = 0;           // seconds
        double sure = 0;            // seconds
        std::optional<int> windows; // nothing when not given
        bool operator==(const SpeechTotals&) const = default;
    };

    // Speech needs this much voice and sure voice before it counts as heard.
    static constexpr double speechVoiceSeconds = 1.5;
    static constexpr double speechSureSeconds = 0.8;

    int channel = 0;                    // input channel followed (from 0)
    float levelDB = silentDB;           // newest frame, speech band
    float peakDB = silentDB;            // largest sample over the last 15 frames
    bool isVoice = false;               // voice gate after the newest frame
    std::optional<float> floorDB;       // noise floor
    std::optional<float> pauseNoiseDB;  // speech-band level of the pauses
    std::optional<float> rumbleDB;      // level below the speech band in the pauses
    std::optional<float> activeLevelDB; // level of the voice frames
    std::optional<float> snrDB;         // voice over background, at most 99
    double recentVoiceSeconds = 0;
    double totalVoiceSeconds = 0;
    double recentSureSeconds = 0;
    double totalSureSeconds = 0;
    std::optional<int> totalSpeechWindows;  // nothing without a sound classifier
    std::optional<int> recentSpeechWindows; // among the last 5 windows
    double pauseSeconds = 0;
    int clipFrames = 0;         // voice frames that clipped, last 150
    double clipSpanSeconds = 0; // first to last of them
    bool signalClipped = false; // any frame clipped, last 150
    double zeroSeconds = 0;     // current run of all-zero frames
    std::optional<SpectrumView> voiceSpectrum;
    std::optional<SpectrumView> noiseSpectrum;
    std::optional<SpectrumView> humSpectrum;
    std::optional<float> sibilanceDB;
    std::optional<double> reverbSeconds;
    double clicksPerSecond = 0;
    std::optional<std::vector<SoundWindow>> soundWindows; // oldest first, at most 10
    std::optional<std::map<SoundKind, int>> soundCounts;  // heard windows per kind
    bool farEndHeard = false;
    TickStats tick;

    // Enough speech since the analyser started.
    bool heardSpeech() const;
    // Enough speech in the recent windows.
    bool speaking() const;
    // Speech heard after the moment of the bookmark.
    bool heardSpeech(const SpeechTotals& since) const;
    SpeechTotals speechTotals() const { return {totalVoiceSeconds, totalSureSeconds, totalSpeechWindows}; }

    const std::optional<std::vector<SoundWindow>>& sounds() const { return soundWindows; }
    // Stores the windows and recounts every kind over them (nothing clears both).
    void setSounds(std::optional<std::vector<SoundWindow>> windows);

    bool operator==(const Meters&) const = default;
};

} // namespace talvane
