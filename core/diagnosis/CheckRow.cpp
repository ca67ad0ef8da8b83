/*
 * Turns the latest meters and the raised findings into the eleven rows of the details table, one
 * per measured thing, in a fixed order. A raised finding decides a row's value word and takes its
 * status from the finding's level. Without one, the row is measured from the meters, and shows a
 * dash with unknown status when nothing was heard or measured. Findings are indexed by their
 * issue's priority, so each row looks up its issue directly.
 */
#include "core/diagnosis/CheckRow.hpp"

#include "core/diagnosis/Detectors.hpp"
#include "core/diagnosis/Hints.hpp"
#include "core/diagnosis/Zones.hpp"

#include <array>

namespace talvane {

std::string_view name(CheckRow::Status status) {
    switch (status) {
        case CheckRow::Status::good:
            return "good";
        case CheckRow::Status::fair:
            return "fair";
        case CheckRow::Status::poor:
            return "poor";
        case CheckRow::Status::unknown:
            return "unknown";
    }
    return "unknown";
}

namespace Checks {

namespace {

using Status = CheckRow::Status;

// "—" (U+2014): not measured yet.
const std::string dash = "\xE2\x80\x94";

Status statusOf(const Finding& finding) {
    // Any level other than poor or fair, including levels that judge nothing, reads as good.
    if (finding.level == VerdictLevel::poor) return Status::poor;
    if (finding.level == VerdictLevel::fair) return Status::fair;
    return Status::good;
}

// The words of a raised distraction: the sound the meters name, else the sound
// whose words the finding itself carries, else what the finding text would use.
std::string soundValue(const Meters& meters, const Finding& finding) {
    // When the meters name no sound, the finding's title is matched against each distraction
    // kind's words to find its value; when they do, or nothing matches, Hints::soundWords supplies
    // it.
    if (!Detectors::namedSound(meters))
        for (SoundKind kind : SoundKinds::distractions)
            if (const auto& words = SoundKinds::rule(kind).words; words && words->title == finding.title)
                return words->value;
    return Hints::soundWords(meters).value;
}

} // namespace

std::vector<CheckRow> rows(const Meters& meters, std::span<const Finding> raised) {
    // There is one slot for each priority value, and only the first finding to reach a slot is
    // kept, so later findings of the same issue are ignored.
    std::array<const Finding*, allIssues.size()> by{};
    for (const Finding& f : raised) {
        const auto i = static_cast<std::size_t>(priority(f.issue));
        if (!by[i]) by[i] = &f;
    }
    const auto found = [&](Issue issue) { return by[static_cast<std::size_t>(priority(issue))]; };
    const bool heard = meters.heardSpeech();

    std::vector<CheckRow> out;
    // Each of the eleven groups below pushes exactly one row.
    out.reserve(11);
    const auto measured = [&](const char* name, const char* plain, std::string value, Status status) {
        out.push_back({name, std::move(value), status, plain, false});
    };
    // decided sets raised to true and takes the status from the finding; measured sets raised to
    // false.
    const auto decided = [&](const char* name, const char* plain, std::string value, const Finding& f) {
        out.push_back({name, std::move(value), statusOf(f), plain, true});
    };
    // Rows that need speech read good with heardValue once speech was heard, and a dash with
    // unknown before that.
    const auto unheard = [&](const char* name, const char* plain, const char* heardValue) {
        if (heard)
            measured(name, plain, heardValue, Status::good);
        else
            measured(name, plain, dash, Status::unknown);
    };

    // Lost access outranks muting, which outranks a dead signal; only one of them shows.
    if (const auto* f = found(Issue::noAccess))
        decided("Signal", "the signal", "No access", *f);
    else if (const auto* m = found(Issue::muted))
        decided("Signal", "the signal", "Muted", *m);
    else if (const auto* d = found(Issue::deadSignal))
        decided("Signal", "the signal", "Silent", *d);
    else
        measured("Signal", "the signal", "OK", Status::good);

    // A poor tooQuiet reads "Very quiet" and a fair one "Quiet"; tooQuiet is checked before
    // tooLoud.
    if (const auto* f = found(Issue::tooQuiet))
        decided("Level", "loudness", f->level == VerdictLevel::poor ? "Very quiet" : "Quiet", *f);
    else if (const auto* l = found(Issue::tooLoud))
        decided("Level", "loudness", "Loud", *l);
    else
        unheard("Level", "loudness", "Good");

    if (const auto* f = found(Issue::clipping))
        decided("Clipping", "distortion", "Clipping", *f);
    else
        measured("Clipping", "distortion", "None", Status::good);

    if (const auto* f = found(Issue::noisy))
        decided("Background noise", "background noise", "High", *f);
    else if (heard && meters.snrDB) {
        if (roomZone(*meters.snrDB) == RoomZone::noisy)
            measured("Background noise", "background noise", "Medium", Status::fair);
        else
            measured("Background noise", "background noise", "Low", Status::good);
    } else
        measured("Background noise", "background noise", dash, Status::unknown);

    // Rumble never has a finding; it is present when the voice's active level stands less than
    // Detectors::rumbleDB above the rumble level.
    if (heard && meters.rumbleDB && meters.activeLevelDB) {
        if (*meters.activeLevelDB - *meters.rumbleDB < Detectors::rumbleDB)
            measured("Low rumble", "low rumble", "Present", Status::fair);
        else
            measured("Low rumble", "low rumble", "None", Status::good);
    } else
        measured("Low rumble", "low rumble", dash, Status::unknown);

    if (const auto* f = found(Issue::echoey))
        decided("Echo", "echo", "High", *f);
    else
        unheard("Echo", "echo", "Low");

    if (const auto* f = found(Issue::typing))
        decided("Typing", "typing", "Audible", *f);
    else
        measured("Typing", "typing", "None", Status::good);

    // Muffled outranks boomy, which outranks harsh.
    if (const auto* f = found(Issue::muffled))
        decided("Tone", "tone", "Muffled", *f);
    else if (const auto* b = found(Issue::boomy))
        decided("Tone", "tone", "Boomy", *b);
    else if (const auto* h = found(Issue::harsh))
        decided("Tone", "tone", "Harsh", *h);
    else
        unheard("Tone", "tone", "Balanced");

    // A poor narrowband finding reads "Phone" and a fair one "Reduced".
    if (const auto* f = found(Issue::narrowband))
        decided("Bandwidth", "full sound", f->level == VerdictLevel::poor ? "Phone" : "Reduced", *f);
    else
        unheard("Bandwidth", "full sound", "Full");

    if (const auto* f = found(Issue::hum))
        decided("Hum", "hum", "Present", *f);
    else
        measured("Hum", "hum", "None", Status::good);

    if (const auto* f = found(Issue::distraction))
        decided("Sounds around", "sounds around you", soundValue(meters, *f), *f);
    else if (meters.soundWindows) {
        if (meters.soundWindows->empty())
            measured("Sounds around", "sounds around you", dash, Status::unknown);
        else
            measured("Sounds around", "sounds around you", "Quiet", Status::good);
    } else
        measured("Sounds around", "sounds around you", heard ? "Off" : dash, Status::unknown);

    return out;
}

} // namespace Checks

} // namespace talvane
