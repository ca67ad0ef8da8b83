/*
 * Recommends one of two mic check takes and describes how one sounds next to the other. compare
 * refuses takes that heard no voice, then ranks them by the worst comparable finding, then by
 * finding count, then by a signal-to-noise margin. It gives up to two reasons from the loser's
 * findings that the winner holds lower or not at all. Tone findings stay out of the ranking and
 * are described by character.
 */
#include "core/checks/TakeComparison.hpp"

#include "core/diagnosis/Detectors.hpp"

#include <algorithm>
#include <map>

namespace talvane {

namespace {

// Tone is described by character(), not weighed as a finding.
bool isTone(Issue issue) { return issue == Issue::boomy || issue == Issue::muffled || issue == Issue::harsh; }

bool holds(const std::vector<Finding>& findings, Issue issue) {
    return std::ranges::any_of(findings, [&](const Finding& f) { return f.issue == issue; });
}

// The findings of `take` worth weighing against `other`: echo only when the
// other take measured a reverberation time too.
std::vector<Finding> comparable(const CheckOutcome& take, const CheckOutcome& other) {
    std::vector<Finding> out;
    const bool otherHasReverb = other.summary.reverbSeconds().has_value();
    for (Finding& f : take.summary.findings()) {
        if (isTone(f.issue)) continue;
        if (f.issue == Issue::echoey && !otherHasReverb) continue;
        out.push_back(std::move(f));
    }
    return out;
}

// The front finding is taken as the worst, so this depends on the order of findings; a take with
// none counts as good.
VerdictLevel worst(const std::vector<Finding>& findings) {
    return findings.empty() ? VerdictLevel::good : findings.front().level;
}

} // namespace

std::optional<TakeComparison::Result> TakeComparison::compare(const std::vector<CheckOutcome>& outcomes) {
    // Equal UIDs would compare a microphone with itself.
    if (outcomes.size() != 2 || outcomes[0].device.uid == outcomes[1].device.uid) return std::nullopt;
    const CheckOutcome& a = outcomes[0];
    const CheckOutcome& b = outcomes[1];

    if (a.heardNoVoice() && b.heardNoVoice())
        return Result{std::nullopt, "Neither check heard a voice: talk while each one runs.", {}};
    for (const CheckOutcome* take : {&a, &b}) {
        if (take->heardNoVoice())
            return Result{std::nullopt,
                          "The check of " + take->device.name + " heard no voice: check it again while you talk.",
                          {}};
    }

    const std::vector<Finding> fa = comparable(a, b);
    const std::vector<Finding> fb = comparable(b, a);
    const VerdictLevel la = worst(fa);
    const VerdictLevel lb = worst(fb);
    std::optional<int> winner;
    if (la != lb) {
        // The take whose worst comparable finding is the lower level wins.
        winner = la < lb ? 0 : 1;
    } else if (fa.size() != fb.size()) {
        winner = fa.size() < fb.size() ? 0 : 1;
    } else {
        const auto sa = a.summary.snrDB();
        const auto sb = b.summary.snrDB();
        // Example: 18 dB against 13 dB differs by 5, under the 6 dB margin, so neither wins; 20
        // against 13 picks the first take.
        if (sa && sb && std::abs(*sa - *sb) >= snrMarginDB) winner = *sa > *sb ? 0 : 1;
    }
    if (!winner) {
        // All findings count here, tone and echo included.
        const bool anyFinding = !a.summary.findings().empty() || !b.summary.findings().empty();
        return Result{std::nullopt, anyFinding ? "Neither is clearly better." : "Both sound fine: use either.", {}};
    }

    const CheckOutcome& w = outcomes[static_cast<std::size_t>(*winner)];
    const CheckOutcome& l = outcomes[static_cast<std::size_t>(1 - *winner)];
    const std::vector<Finding>& fw = *winner == 0 ? fa : fb;
    const std::vector<Finding>& fl = *winner == 0 ? fb : fa;
    std::map<Issue, VerdictLevel> winnerHolds;
    for (const Finding& f : fw) winnerHolds.emplace(f.issue, f.level);
    std::vector<std::string> reasons;
    for (const Finding& f : fl) {
        const auto held = winnerHolds.find(f.issue);
        // An issue only the loser holds is weighed against good, so any level of it gives a
        // reason.
        const VerdictLevel against = held == winnerHolds.end() ? VerdictLevel::good : held->second;
        if (f.level > against) reasons.push_back(l.device.name + " " + std::string(pastPhrase(f.issue)) + ".");
    }
    // A win with no stronger loser finding, as when signal-to-noise decided it, is put down to
    // background noise.
    if (reasons.empty()) reasons.push_back(w.device.name + " picks up less background noise.");
    if (reasons.size() > 2) reasons.resize(2);
    return Result{*winner, "Use " + w.device.name + ".", std::move(reasons)};
}

std::vector<std::string> TakeComparison::character(const CheckOutcome& take, const CheckOutcome& other) {
    constexpr float fullerDB = 4;
    constexpr float brighterDB = 4;
    std::vector<std::string> words;
    const std::vector<Finding> findings = take.summary.findings();
    const CheckSummary& x = take.summary;
    const CheckSummary& y = other.summary;
    // Each word needs both takes to have measured the band and a gap of at least 4 dB. It is left
    // out when the take already holds a finding that names that sound.
    if (!holds(findings, Issue::boomy) && !holds(findings, Issue::muffled) && x.lowsDB() && y.lowsDB() &&
        *x.lowsDB() - *y.lowsDB() >= fullerDB)
        words.emplace_back("sounds fuller, a bit boomy");
    if (!holds(findings, Issue::harsh) && !holds(findings, Issue::muffled) && x.highsDB() && y.highsDB() &&
        *x.highsDB() - *y.highsDB() >= brighterDB)
        words.emplace_back("sounds brighter");
    if (!holds(findings, Issue::echoey) && x.reverbSeconds() && y.reverbSeconds() &&
        *x.reverbSeconds() >= Detectors::echoeySeconds && *y.reverbSeconds() < Detectors::echoeySeconds)
        words.emplace_back("echoes more");
    // Example: 3 knocks against 1 describes the take; 3 against 2 does not.
    if (x.knocks() > 1 && y.knocks() <= 1) words.emplace_back("picks up knocks and touches");
    return words;
}

} // namespace talvane
