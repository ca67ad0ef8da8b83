/*
 * Builds the Assessment shown for the microphone from the permission, listening mode, device,
 * verdict, capture error, a finished check's sentence and the call score. make() walks a fixed
 * ladder of cases, and each case returns early. Permission and device problems come first, then
 * states with nothing to judge, then blocking findings, then a verdict too weak to judge. Last is
 * a judged result whose level shownLevel() may lift from fair to good. statusLine() builds the
 * status line from access and mode alone, apart from that ladder.
 */
#include "core/diagnosis/Assessment.hpp"

#include "core/diagnosis/Hints.hpp"
#include "core/diagnosis/Readiness.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace talvane {

namespace {

std::string statusLine(Assessment::Access access, const Assessment::Mode& mode) {
    using Kind = Assessment::Mode::Kind;
    // Denied access overrides every mode, so the status line agrees with the blocked headline that
    // make() returns first.
    if (access == Assessment::Access::denied) return "Mic access is off";
    switch (mode.kind) {
        case Kind::lastCall:
            return mode.app ? "Mic of your last " + *mode.app + " call" : "Mic of your last call";
        case Kind::call:
            return "Mic of your " + mode.app.value_or("") + " call";
        case Kind::idle:
            return "Default mic \u00B7 no call right now";
        case Kind::always:
            return "Listening all the time";
        case Kind::recording:
            return "Recording this mic";
        case Kind::checking:
            return "Checking this mic";
        case Kind::checked:
            return "Last check";
    }
    return {};
}

} // namespace

std::string_view name(Assessment::Tier tier) {
    switch (tier) {
        case Assessment::Tier::blocked:
            return "blocked";
        case Assessment::Tier::waiting:
            return "waiting";
        case Assessment::Tier::judged:
            return "judged";
    }
    return {};
}

VerdictLevel Assessment::shownLevel(const Verdict& verdict, const std::optional<CallScore>& score) {
    if (verdict.level != VerdictLevel::fair || !score) return verdict.level;
    const auto grade = score->grade();
    if (grade != CallScore::Grade::good && grade != CallScore::Grade::excellent) return verdict.level;
    const auto findings = verdict.findings();
    // all_of is true on an empty list, so a fair verdict with no findings and a good or excellent
    // score also shows as good.
    const bool allCharged = std::ranges::all_of(findings, [&](const Finding& f) { return score->charges(f.issue); });
    return allCharged ? VerdictLevel::good : verdict.level;
}

Assessment Assessment::make(Access access, const Mode& mode, const std::optional<DeviceFacts>& device, bool anyMic,
                            const Verdict& verdict, const std::optional<std::string>& captureError,
                            const std::optional<std::string>& said, const std::optional<CallScore>& score) {
    using Kind = Mode::Kind;
    Assessment a;
    a.device = device;
    a.status = statusLine(access, mode);
    // set fills the shared result a, which already holds device and status, and returns a copy, so
    // each case below is one early return.
    const auto set = [&](Tier tier, VerdictLevel level, std::string headline, std::optional<std::string> summary,
                         std::vector<Finding> findings = {}) {
        a.tier = tier;
        a.level = level;
        a.headline = std::move(headline);
        a.summary = std::move(summary);
        a.findings = std::move(findings);
        return a;
    };

    if (access == Access::denied) {
        const Finding& f = Hints::noAccess();
        return set(Tier::blocked, VerdictLevel::poor, f.title, f.action, {f});
    }
    // Blocks only when there is neither a device to judge nor any input on the system; with some
    // input but no device, the ladder goes on.
    if (!device && !anyMic)
        return set(Tier::blocked, VerdictLevel::poor, "No microphone found",
                   "Plug in a mic, or pick one in Sound Settings.");
    if (captureError)
        return set(Tier::blocked, VerdictLevel::poor, "Can't listen to " + (device ? device->name : "the mic"),
                   *captureError);
    const bool noCallNow = mode.kind == Kind::lastCall || mode.kind == Kind::idle;
    // While permission was never asked, lastCall, idle and checked ask for it instead of reporting
    // their state; call, always, recording and checking fall through.
    if (access == Access::notAsked && (noCallNow || mode.kind == Kind::checked))
        return set(Tier::waiting, VerdictLevel::idle, "Allow the mic", std::nullopt);
    // Reached only with access granted, because the denied and not-asked cases have already
    // returned.
    if (noCallNow) return set(Tier::waiting, VerdictLevel::idle, "No call right now", std::nullopt);

    const std::vector<Finding> findings = verdict.findings();
    // The first of these blocking issues in findings order decides, and only that finding is
    // listed.
    const auto broken = std::ranges::find_if(findings, [](const Finding& f) {
        return f.issue == Issue::noAccess || f.issue == Issue::cutOut || f.issue == Issue::muted ||
               f.issue == Issue::deadSignal;
    });
    if (broken != findings.end())
        return set(Tier::blocked, VerdictLevel::poor, broken->title, broken->action, {*broken});

    // Levels ordered before good mean there is nothing to judge yet; fair passes on, since
    // shownLevel below works on it.
    if (verdict.level < VerdictLevel::good) {
        if (mode.kind == Kind::checking)
            return set(Tier::waiting, VerdictLevel::speakToTest, "Checking your mic", std::nullopt);
        if (mode.kind == Kind::checked) return set(Tier::waiting, VerdictLevel::speakToTest, "Didn't hear you", said);
        return set(Tier::waiting, VerdictLevel::speakToTest, "Say something",
                   "A few words are enough to hear how you sound.");
    }

    const VerdictLevel shown = shownLevel(verdict, score);
    const std::string title = verdict.top ? verdict.top->title : "Your mic sounds clear";
    // shown is below verdict.level only when shownLevel lifted fair to good; then a top finding
    // keeps its title, passed through lowercasedFirst and prefixed with "Good · ", so it stays
    // visible under the good level.
    std::string headline = shown < verdict.level ? "Good \u00B7 " + lowercasedFirst(title) : title;
    // A finished check's own sentence wins over the readiness text built from the shown level and
    // the findings.
    std::optional<std::string> summary = said ? said : std::optional(readiness(shown, findings));
    return set(Tier::judged, shown, std::move(headline), std::move(summary), findings);
}

} // namespace talvane
