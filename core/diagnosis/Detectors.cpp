/*
 * Judges each diagnosis issue from one tick's meters and the call context, answering present,
 * absent, or not judgeable now. The issue judges share band-density helpers built on
 * SpectrumView::power: raw voice density for the bandwidth tests, and voice minus noise for the
 * tone balances. Sound-kind judges read the per-kind window counts against each kind's rule.
 * Background sounds that fill the pauses suspend the tone judges, because they spoil the spectra
 * those judges read.
 */
#include "core/diagnosis/Detectors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace talvane {

namespace {

// Floor for powers before log10, so an empty or negative band reads about -140 dB instead of minus
// infinity.
constexpr float epsilon = 1e-14f;

// Density level of a power spread over `width` Hz, in dB.
float density(float power, double width) {
    // Example: power 1e-6 over 1000 Hz is 1e-9 per hertz, which gives -90 dB.
    const float perHertz = std::max(power, epsilon) / static_cast<float>(width);
    return 10.0f * std::log10(std::max(perHertz, epsilon));
}

// Raw voice density over a band.
float voiceDensity(const SpectrumView& voice, double low, double high) {
    return density(voice.power(low, high), high - low);
}

// Voice less noise over a band, as a density; a negative difference counts as
// nothing (epsilon) through density().
float cleanDensity(const Meters& meters, double low, double high) {
    float power = meters.voiceSpectrum->power(low, high);
    // Subtracting the noise can go below zero; density() then floors the result to epsilon.
    if (meters.noiseSpectrum) power -= meters.noiseSpectrum->power(low, high);
    return density(power, high - low);
}

// A kind missing from the map counts as 0 windows.
int count(const std::map<SoundKind, int>& counts, SoundKind kind) {
    const auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
}

bool reaches(const std::map<SoundKind, int>& counts, SoundKind kind) {
    // A kind counts as heard once its window count reaches the number of windows its rule asks
    // for.
    return count(counts, kind) >= SoundKinds::rule(kind).windows;
}

std::optional<double> usableRate(std::optional<double> rate) {
    // A NaN or infinite rate fails isfinite, and 0 or a negative rate fails the last test; all of
    // them become no rate.
    if (rate && std::isfinite(*rate) && *rate > 0) return rate;
    return std::nullopt;
}

} // namespace

std::optional<bool> Detectors::condition(Issue issue, const Meters& meters, const Context& context) {
    const DeviceFacts& device = context.device;
    // This comes before the speech check, so a band-limited device is narrowband even in silence.
    if (issue == Issue::narrowband && device.isBandLimited()) return true;
    // Issues that need speech cannot be judged while nobody speaks, so they keep their previous
    // state.
    if (needsSpeech(issue) && !meters.speaking()) return std::nullopt;

    // Sounds that fill the pauses spoil the spectra the tone judges read.
    const auto background = [&] { return backgroundHeard(meters); };

    switch (issue) {
        case Issue::noAccess:
            return !context.hasAccess;
        case Issue::cutOut:
            return context.cutOut.has_value();
        case Issue::muted:
            return device.muted;
        case Issue::deadSignal:
            return meters.zeroSeconds >= deadSeconds;
        case Issue::clipping:
            // Both a count of clipped frames and a time span are needed, so a single burst of
            // clips does not raise the issue.
            return meters.clipFrames >= clipFrames && meters.clipSpanSeconds >= clipSpanSeconds;
        case Issue::narrowband: {
            const auto measured = band(meters, device.sampleRate);
            if (!measured) return std::nullopt;
            // Phone or wide both count as narrowband; full is absent; an unmeasurable band leaves
            // it unjudged.
            return *measured == Band::phone || *measured == Band::wide;
        }
        case Issue::tooQuiet:
            if (!meters.activeLevelDB) return std::nullopt;
            return *meters.activeLevelDB < quietDB;
        case Issue::tooLoud:
            if (!meters.activeLevelDB) return std::nullopt;
            return *meters.activeLevelDB > loudDB;
        case Issue::muffled: {
            if (background()) return std::nullopt;
            const auto h = highs(meters);
            if (!h) return std::nullopt;
            // Without a sibilance measure the highs alone must be clearly dull.
            const bool dull = meters.sibilanceDB ? (*h < muffledDB && *meters.sibilanceDB < sibilantDB) : *h < -14;
            // A phone-band voice is dull because of the line itself, which narrowband reports, so
            // it is not also called muffled.
            return dull && band(meters, std::nullopt) != Band::phone;
        }
        case Issue::echoey:
            if (background() || !meters.reverbSeconds) return std::nullopt;
            return *meters.reverbSeconds >= echoeySeconds;
        case Issue::boomy: {
            if (background()) return std::nullopt;
            const auto low = lowBalance(meters);
            if (!low) return std::nullopt;
            if (*low >= boomyDB) return true;
            // The second test is relative to the context's tone baseline: low 10 dB with baseline
            // 5 dB is 5 over, which is at least 4, so boomy.
            return context.toneBaselineDB && *low - *context.toneBaselineDB >= 4;
        }
        case Issue::typing: {
            const auto typed = heard(SoundKind::typing, meters);
            // An optional equals true only when it holds true. Missing counts or too few windows
            // fall back to the click rate, and that rate is only trusted when a floor level
            // exists.
            if (typed == true) return true;
            if (!meters.floorDB) return std::nullopt;
            return meters.clicksPerSecond >= typingClicksPerSecond;
        }
        case Issue::distraction:
            if (!meters.soundCounts) return std::nullopt;
            return distraction(meters).has_value();
        case Issue::noisy: {
            const bool speaking = meters.speaking();
            // Outside speech, only a loud floor can be judged. During speech, a missing SNR counts
            // as noisy.
            if (!speaking && !isLoudFloor(meters.floorDB)) return std::nullopt;
            if (isLoudFloor(meters.floorDB)) return true;
            return !meters.snrDB || *meters.snrDB < noisySNR;
        }
        case Issue::hum:
            if (background() || !meters.humSpectrum) return std::nullopt;
            return humProminence(*meters.humSpectrum) >= humProminenceDB;
        case Issue::harsh: {
            if (background()) return std::nullopt;
            const auto high = highBalance(meters);
            if (!high) return std::nullopt;
            return *high >= harshDB && band(meters, std::nullopt) == Band::full;
        }
        case Issue::callMic:
            return context.callMic.has_value();
    }
    // Reached only for an Issue value the switch does not list.
    return std::nullopt;
}

IssueTiming Detectors::timing(Issue issue, const DeviceFacts* device) {
    // A device fact raises with no delay but keeps the issue's normal clear delay.
    if (device && isDeviceFact(issue, *device)) return {0, talvane::timing(issue).clear};
    return talvane::timing(issue);
}

bool Detectors::isDeviceFact(Issue issue, const DeviceFacts& facts) {
    return issue == Issue::narrowband && facts.isBandLimited();
}

// True only for a measured floor above -35 dB; a missing floor is never loud.
bool Detectors::isLoudFloor(std::optional<float> floorDB) { return floorDB && *floorDB > loudFloorDB; }

// Unlike the noisy case in condition(), a missing SNR here gives no answer rather than noisy.
std::optional<bool> Detectors::isNoisy(std::optional<float> floorDB, std::optional<float> snrDB) {
    if (isLoudFloor(floorDB)) return true;
    if (!snrDB) return std::nullopt;
    return *snrDB < noisySNR;
}

// The top frequency is half the usable rate, or the spectrum's Nyquist when there is no rate. For
// example, a rate of 8000 gives a top of 4000, which is phone at once. The spectral tests then
// look for the drop-offs of a band edge, each measured against the 1–2 kHz reference.
std::optional<Band> Detectors::band(const Meters& meters, std::optional<double> sampleRate) {
    const auto rate = usableRate(sampleRate);
    const auto& voice = meters.voiceSpectrum;
    double top;
    if (rate)
        top = *rate * 0.5;
    else if (voice)
        top = voice->nyquist();
    else
        return std::nullopt;

    if (top <= 4000) return Band::phone;
    if (voice) {
        const double nyquist = voice->nyquist();
        const float reference = voiceDensity(*voice, 1000, 2000);
        if (nyquist >= 6000) {
            const float a = voiceDensity(*voice, 2900, 3500);
            // Phone when 2.9–3.5 kHz is within 22 dB of the reference and 5–6 kHz falls at least
            // 35 dB below it.
            if (a - reference >= -22 && voiceDensity(*voice, 5000, 6000) - a <= phoneEdgeDB) return Band::phone;
        }
        if (top > 8000 && nyquist >= 10000) {
            const float b = voiceDensity(*voice, 6000, 7500);
            // Too little voice up there to tell an edge from a quiet talker.
            if (b - reference < -28) return std::nullopt;
            // Wide when 8.5–10 kHz falls at least 15 dB below 6–7.5 kHz; any smaller drop counts
            // as full.
            return voiceDensity(*voice, 8500, 10000) - b <= wideEdgeDB ? Band::wide : Band::full;
        }
    }
    // With no spectral verdict, a top of at most 8 kHz (a rate of 16000 or less) can only be wide.
    // Above that the band stays unknown.
    if (top <= 8000) return Band::wide;
    return std::nullopt;
}

std::optional<float> Detectors::edge(const Meters& meters, std::pair<double, double> below,
                                     std::pair<double, double> above, float strongerThan) {
    const auto& voice = meters.voiceSpectrum;
    // Both bands must lie below Nyquist for a measured answer.
    if (!voice || above.second > voice->nyquist()) return std::nullopt;
    const float lb = voiceDensity(*voice, below.first, below.second);
    // Returns none unless the band below the edge is at least strongerThan dB relative to 1–2 kHz.
    // This keeps a weak voice from passing for an edge.
    if (lb - voiceDensity(*voice, 1000, 2000) < strongerThan) return std::nullopt;
    // The result is the fall from below the edge to above it, usually negative.
    return voiceDensity(*voice, above.first, above.second) - lb;
}

std::optional<float> Detectors::voiceLevel(const Meters& meters, double low, double high) {
    if (!meters.voiceSpectrum || high > meters.voiceSpectrum->nyquist()) return std::nullopt;
    return cleanDensity(meters, low, high);
}

// Example: lowBalance compares 80–250 Hz with 500–1000 Hz, both with the noise taken off; 13 dB or
// more counts as boomy.
std::optional<float> Detectors::bandBalance(const Meters& meters, double low, double high) {
    if (!meters.voiceSpectrum || high > meters.voiceSpectrum->nyquist()) return std::nullopt;
    const float d = cleanDensity(meters, low, high);
    // Returns none when the 500–1000 Hz reference band does not fit under Nyquist.
    if (meters.voiceSpectrum->nyquist() < 1000) return std::nullopt;
    return d - cleanDensity(meters, 500, 1000);
}

std::optional<float> Detectors::lowBalance(const Meters& meters) { return bandBalance(meters, 80, 250); }

std::optional<float> Detectors::highBalance(const Meters& meters) { return bandBalance(meters, 4000, 9000); }

std::optional<float> Detectors::highs(const Meters& meters) {
    if (!meters.voiceSpectrum || meters.voiceSpectrum->nyquist() < 6000) return std::nullopt;
    // The clean 2–6 kHz density minus the clean 1–2 kHz density; the spectrum must reach 6 kHz.
    return cleanDensity(meters, 2000, 6000) - cleanDensity(meters, 1000, 2000);
}

float Detectors::humProminence(const SpectrumView& view) {
    // A view without a real bin width has no lines to find.
    if (!(view.binWidth > 0) || !std::isfinite(view.binWidth)) return 0;
    const auto& bins = view.bins;
    const long n = static_cast<long>(bins.size());
    const auto dB = [](float p) { return 10.0f * std::log10(std::max(p, epsilon)); };
    // Each mains frequency scores 0 unless three of its harmonics were measured;
    // the answer is the larger score, which may be below 0 when the "lines" sit in dips.
    std::array<float, 2> scores{0, 0};
    std::size_t which = 0;
    for (double mains : {50.0, 60.0}) {
        std::vector<float> prominences;
        for (int h = 1; h <= 6; ++h) {
            // Harmonic h of the mains frequency lands at the rounded bin index. With 10 Hz bins,
            // 50 Hz falls at bin 5, and 5-8 is not above 0, so that harmonic is skipped: each
            // harmonic needs 8 bins free on both sides.
            const double at = std::round(h * mains / view.binWidth);
            if (!(at - 8 > 0) || !(at + 8 < static_cast<double>(n))) continue;
            const long k = static_cast<long>(at);
            // The peak allows one bin of error either side of the rounded line.
            const float peak = std::max({bins[k - 1], bins[k], bins[k + 1]});
            std::array<float, 12> around{};
            for (int i = 0; i < 6; ++i) {
                around[i] = bins[k - 8 + i];
                // The surroundings are bins k-8…k-3 and k+3…k+8, so k±2 is left out of both the
                // peak and the background.
                around[6 + i] = bins[k + 3 + i];
            }
            std::sort(around.begin(), around.end());
            // around[6] is the upper of the two middle values of the twelve, a median that the
            // line's own skirts hardly sway.
            prominences.push_back(dB(peak) - dB(around[6]));
        }
        if (prominences.size() >= 3) {
            std::sort(prominences.begin(), prominences.end(), std::greater<>());
            // Index 2 of the descending list is the third-strongest line, so one or two strong
            // lines alone cannot score high.
            scores[which] = prominences[2];
        }
        ++which;
    }
    return std::max(scores[0], scores[1]);
}

std::optional<bool> Detectors::heard(SoundKind kind, const Meters& meters) {
    if (!meters.soundCounts) return std::nullopt;
    return reaches(*meters.soundCounts, kind);
}

std::optional<SoundKind> Detectors::distraction(const Meters& meters) {
    if (!meters.soundCounts) return std::nullopt;
    std::optional<SoundKind> chosen;
    for (SoundKind kind : SoundKinds::distractions) {
        if (!reaches(*meters.soundCounts, kind)) continue;
        // Among the distractions that reach their thresholds, the one with the most windows wins.
        // A tie keeps the one earlier in SoundKinds::distractions.
        if (!chosen || count(*meters.soundCounts, kind) > count(*meters.soundCounts, *chosen)) chosen = kind;
    }
    return chosen;
}

// Falls back to the most counted distraction even below its threshold. Returns none when there are
// no counts or every count is 0.
std::optional<SoundKind> Detectors::namedSound(const Meters& meters) {
    if (const auto kind = distraction(meters)) return kind;
    if (!meters.soundCounts) return std::nullopt;
    std::optional<SoundKind> chosen;
    int most = 0;
    for (SoundKind kind : SoundKinds::distractions) {
        const int n = count(*meters.soundCounts, kind);
        if (n > most) {
            most = n;
            chosen = kind;
        }
    }
    return chosen;
}

bool Detectors::backgroundHeard(const Meters& meters) {
    if (!meters.soundCounts) return false;
    // Any pause-filling kind that reaches its threshold is enough.
    for (SoundKind kind : SoundKinds::fillingPauses)
        if (reaches(*meters.soundCounts, kind)) return true;
    return false;
}

} // namespace talvane
