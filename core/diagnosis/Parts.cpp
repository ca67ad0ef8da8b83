/*
 * Rates the voice, the background and the connection for the gauges. PartMeasures gathers a speech
 * level, a voice-over-background ratio and a sound range, either from a check summary or from live
 * meters. rate maps each measure through a curve or a fixed table to a knob. It then lets the
 * worst finding of that part override the level, knob, word and sentence, and clamps the knob into
 * its level's band. hold compares a new set of ratings with the previous set so that knobs do not
 * jump near segment boundaries.
 */
#include "core/diagnosis/Parts.hpp"

#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/Curve.hpp"
#include "core/diagnosis/Detectors.hpp"
#include "core/diagnosis/Hints.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

PartMeasures PartMeasures::of(const CheckSummary& summary, const DeviceFacts& device) {
    return {summary.levelDB(), summary.snrDB(), soundRange(device.sampleRate, summary.band())};
}

PartMeasures PartMeasures::of(const Meters& meters, const DeviceFacts& device) {
    PartMeasures measures;
    // Without heard speech, level and ratio both stay empty, so the voice and background knobs
    // stay unset.
    if (meters.heardSpeech()) {
        measures.levelDB = meters.activeLevelDB;
        // The room is known once the pauses have lasted long enough.
        if (meters.pauseSeconds >= 1.5) measures.snrDB = meters.snrDB;
    }
    // The range is set even before speech; soundRange can answer from the sample rate alone.
    measures.range = soundRange(device.sampleRate, Detectors::band(meters, std::nullopt));
    return measures;
}

namespace Parts {

namespace {

// Each point pairs a speech level in dB with a knob value. The flat top from -32 to -18 dB sits at
// 1, and the knob falls off both quieter and louder.
constexpr CurvePoint voiceCurve[] = {{-58, 0}, {-48, 0.33f}, {-38, 0.67f}, {-32, 1},
                                     {-18, 1}, {-12, 0.67f}, {-6, 0.33f},  {-2, 0}};
// The ratio in dB against a knob value: 45 dB over the background reaches the top.
constexpr CurvePoint backgroundCurve[] = {{0, 0}, {10, 0.33f}, {30, 0.67f}, {45, 1}};

// Each value falls inside the gauge band of level(range): phone 0.15 is in poor (below 0.33),
// upTo8 0.45 in fair, upTo12 0.75 in good. The final return only covers values outside the enum.
float connectionKnob(SoundRange range) {
    switch (range) {
        case SoundRange::phone:
            return 0.15f;
        case SoundRange::upTo8:
            return 0.45f;
        case SoundRange::upTo12:
            return 0.75f;
        case SoundRange::full:
            return 1.0f;
    }
    return 1.0f;
}

// Issues whose rating keeps the measured knob within the finding's level.
bool isMeasured(Issue issue) {
    return issue == Issue::tooQuiet || issue == Issue::tooLoud || issue == Issue::noisy || issue == Issue::narrowband;
}

// The part of the gauge each level may use, so a knob never contradicts its level.
float clampToLevel(float knob, VerdictLevel level) {
    // Keeps the knob 0.02 off each band edge. For example, poor with a measured 0.5 becomes 0.31.
    // Idle and speakToTest are capped at 0.98.
    constexpr float gap = 0.02f;
    switch (level) {
        case VerdictLevel::poor:
            return std::clamp(knob, gap, 0.33f - gap);
        case VerdictLevel::fair:
            return std::clamp(knob, 0.33f + gap, 0.67f - gap);
        case VerdictLevel::good:
            return std::clamp(knob, 0.67f + gap, 1.0f);
        case VerdictLevel::idle:
        case VerdictLevel::speakToTest:
            return std::clamp(knob, 0.67f + gap, 1.0f - gap);
    }
    return knob;
}

struct Words {
    const char* word;
    const char* sentence;
};
// Indexed by filled() minus one: a fill of 1 gives "clean", a fill of 5 gives "full of noise".
constexpr Words backgroundWords[] = {
    {"clean", "Clean voice, no noise."},
    {"some noise", "A little noise around your voice."},
    {"noisy", "Noise is mixed into your voice."},
    {"very noisy", "Your voice is hard to pick out of the noise."},
    {"full of noise", "Your voice is buried in noise."},
};

std::string lowerCased(std::string text) {
    // Lowers ASCII letters only; other bytes pass through unchanged.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string issueWord(const Finding& f, const DeviceFacts& device) {
    switch (f.issue) {
        case Issue::clipping:
            return "distorted";
        case Issue::narrowband:
            // A poor narrowband finding uses the phone-range word and any other level uses the
            // up-to-8-kHz word, so the word matches the connection gauge.
            return Hints::range(f.level == VerdictLevel::poor ? SoundRange::phone : SoundRange::upTo8, device).word;
        case Issue::tooQuiet:
            return f.level == VerdictLevel::poor ? "too quiet" : "a bit quiet";
        case Issue::tooLoud:
            return "too loud";
        case Issue::muffled:
            return "muffled";
        case Issue::echoey:
            return "echo";
        case Issue::boomy:
            return "boomy";
        case Issue::typing:
            return "typing";
        case Issue::distraction:
            return "sounds around you";
        case Issue::hum:
            return "hum";
        case Issue::harsh:
            return "harsh";
        default:
            // Issues with no word of their own, such as noisy, use their finding's title in lower
            // case.
            return lowerCased(f.title);
    }
}

} // namespace

std::optional<Part> part(Issue issue) {
    switch (issue) {
        case Issue::clipping:
        case Issue::tooQuiet:
        case Issue::tooLoud:
        case Issue::muffled:
        case Issue::boomy:
        case Issue::harsh:
            return Part::voice;
        case Issue::echoey:
        case Issue::typing:
        case Issue::distraction:
        case Issue::noisy:
            return Part::background;
        case Issue::narrowband:
        case Issue::hum:
            return Part::connection;
        // The broken four and callMic belong to no part, so rate is never decided by them.
        default:
            return std::nullopt;
    }
}

PartRating rate(Part which, const Verdict& verdict, const PartMeasures& measures, const DeviceFacts& device) {
    // The worst finding of this part; among equals the first listed.
    const Finding* deciding = nullptr;
    const auto consider = [&](const Finding& f) {
        // Strictly greater keeps the first finding among equal levels; top is offered before the
        // also list.
        if (part(f.issue) == which && (!deciding || f.level > deciding->level)) deciding = &f;
    };
    if (verdict.top) consider(*verdict.top);
    for (const Finding& f : verdict.also) consider(f);

    // The defaults hold when nothing was measured: the level is good and the knob is empty, and
    // the background keeps the word "not measured yet" unless later replaced.
    PartRating rating{which, VerdictLevel::good, std::nullopt, "not measured yet", std::nullopt, std::nullopt};
    switch (which) {
        case Part::voice:
            if (measures.levelDB) {
                rating.knob = curveValue(voiceCurve, *measures.levelDB);
                rating.word = "just right";
            } else {
                rating.word = "not heard yet";
            }
            break;
        case Part::background:
            if (measures.snrDB) rating.knob = curveValue(backgroundCurve, *measures.snrDB);
            break;
        case Part::connection:
            if (measures.range) {
                rating.knob = connectionKnob(*measures.range);
                auto words = Hints::range(*measures.range, device);
                rating.word = std::move(words.word);
                rating.sentence = std::move(words.sentence);
            }
            break;
    }

    // A finding overrides the measured level. Only measured issues keep a knob, clamped to the
    // finding's band.
    if (deciding) {
        const Finding& f = *deciding;
        rating.level = f.level;
        if (isMeasured(f.issue) && rating.knob)
            rating.knob = clampToLevel(*rating.knob, f.level);
        else
            rating.knob = f.level == VerdictLevel::poor ? 0.0f : 0.5f;
        rating.word = issueWord(f, device);
        rating.sentence = f.action;
        rating.finding = f;
    } else if (rating.knob) {
        // With no finding the knob is forced into the good band. For example, a voice at -48 dB
        // gives 0.33, which becomes 0.69 and lights 5 segments.
        rating.knob = clampToLevel(*rating.knob, VerdictLevel::good);
    }

    // The background words come from the gauge fill when nothing decided or noise did. For
    // example, a poor noisy finding with knob 0.2 gives 2 segments, a fill of 4 and "very noisy",
    // followed by the finding's action.
    if (which == Part::background && (!deciding || deciding->issue == Issue::noisy)) {
        // Without a knob there is no fill, and the earlier words stay.
        if (const auto n = rating.filled()) {
            const Words& words = backgroundWords[*n - 1];
            rating.word = words.word;
            rating.sentence = words.sentence;
            if (deciding) *rating.sentence += " " + deciding->action;
        }
    }
    return rating;
}

std::vector<PartRating> rate(const Verdict& verdict, const PartMeasures& measures, const DeviceFacts& device) {
    std::vector<PartRating> out;
    out.reserve(allParts.size());
    // Each part is rated on its own against the same verdict and measures.
    for (Part p : allParts) out.push_back(rate(p, verdict, measures, device));
    return out;
}

std::vector<PartRating> hold(const std::vector<PartRating>& ratings, const std::vector<PartRating>& previous) {
    std::vector<PartRating> out;
    out.reserve(ratings.size());
    for (const PartRating& now : ratings) {
        out.push_back(now);
        // Ratings are matched to the previous set by part, not by position.
        const auto before =
            std::find_if(previous.begin(), previous.end(), [&](const PartRating& p) { return p.part == now.part; });
        // Nothing is held across a level change, for a part that is new, or when either knob is
        // missing.
        if (before == previous.end() || before->level != now.level || !before->knob || !now.knob) continue;
        // An unchanged segment count needs no hold. Good ratings always have 5 segments, so they
        // never reach the boundary test.
        if (before->segments() == now.segments()) continue;
        // The poor and fair segment thresholds used by segments().
        const float boundary = now.level == VerdictLevel::poor ? 0.165f : 0.5f;
        // For example, a fair knob moving from 0.49 (3 segments) to 0.51 (4) is within 0.03 of
        // 0.5, so it keeps 0.49. A move to 0.56 goes through.
        if (std::fabs(*now.knob - boundary) < 0.03f) out.back().knob = before->knob;
    }
    return out;
}

} // namespace Parts

} // namespace talvane
