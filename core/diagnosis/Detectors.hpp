#pragma once

#include "core/diagnosis/Band.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/SoundKind.hpp"
#include "core/measurement/SpectrumView.hpp"

#include <optional>
#include <utility>

namespace talvane {

// The fixed thresholds of the diagnosis and the judge of every issue, plus the
// spectral measures several parts share. All pure functions of their arguments.
struct Detectors {
    static constexpr float quietDB = -38;
    static constexpr float veryQuietDB = -48;
    static constexpr float loudDB = -12;
    static constexpr float noisySNR = 30;
    static constexpr float loudNoiseSNR = 20;
    static constexpr float buriedSNR = 10;
    static constexpr float rumbleDB = 12;
    static constexpr float loudFloorDB = -35;
    static constexpr int clipFrames = 4;
    static constexpr double clipSpanSeconds = 0.3;
    static constexpr double deadSeconds = 0.1;
    static constexpr float phoneEdgeDB = -35;
    static constexpr float wideEdgeDB = -15;
    static constexpr float muffledDB = -10;
    static constexpr float sibilantDB = -5;
    static constexpr float humProminenceDB = 10;
    static constexpr double echoeySeconds = 0.45;
    static constexpr double typingClicksPerSecond = 1.5;
    static constexpr float boomyDB = 13;
    static constexpr float harshDB = -12.5f;
    static constexpr double speechSeconds = 1.5;
    static constexpr double sureSpeechSeconds = 0.8;
    static constexpr int speechWindows = 1;

    // Present (true), absent (false), or none when it cannot be judged now.
    static std::optional<bool> condition(Issue issue, const Meters& meters, const Context& context);
    // The raise and clear delays; a band-limited device raises narrowband at once.
    static IssueTiming timing(Issue issue, const DeviceFacts* device);
    // The issue follows from the device alone: narrowband on a band-limited device.
    static bool isDeviceFact(Issue issue, const DeviceFacts& facts);
    static bool isLoudFloor(std::optional<float> floorDB);
    static std::optional<bool> isNoisy(std::optional<float> floorDB, std::optional<float> snrDB);

    // The measured voice bandwidth. A rate that is not a real rate (0, negative,
    // not finite) counts as no rate: the measured band alone decides.
    static std::optional<Band> band(const Meters& meters, std::optional<double> sampleRate);
    // The voice (less the noise) per hertz in low…high against 500…1000 Hz, in dB.
    static std::optional<float> bandBalance(const Meters& meters, double low, double high);
    static std::optional<float> lowBalance(const Meters& meters);
    static std::optional<float> highBalance(const Meters& meters);
    static std::optional<float> voiceLevel(const Meters& meters, double low, double high);
    static std::optional<float> highs(const Meters& meters);
    static std::optional<float> edge(const Meters& meters, std::pair<double, double> below,
                                     std::pair<double, double> above, float strongerThan);
    static float humProminence(const SpectrumView& view);

    static std::optional<bool> heard(SoundKind kind, const Meters& meters);
    static std::optional<SoundKind> distraction(const Meters& meters);
    static std::optional<SoundKind> namedSound(const Meters& meters);
    static bool backgroundHeard(const Meters& meters);
};

} // namespace talvane
