#include "core/diagnosis/Diagnoser.hpp"

#include "core/diagnosis/Detectors.hpp"
#include "core/diagnosis/Hints.hpp"

namespace talvane {

namespace {

std::optional<bool> judge(Issue issue, const Meters& meters, const Context& context) {
    // Without access nothing but the access itself can be known.
    if (!context.hasAccess && issue != Issue::noAccess) return false;
    return Detectors::condition(issue, meters, context);
}

Diagnoser::Track advance(const Diagnoser::Track& track, bool present, IssueTiming timing, double now) {
    using State = Diagnoser::Track::State;
    using Track = Diagnoser::Track;
    switch (track.state) {
        case State::clear:
            if (!present) return track;
            return timing.raise <= 0 ? Track::raised() : Track::pending(now);
        case State::pending:
            if (!present) return Track::clear();
            return now - track.since >= timing.raise ? Track::raised() : track;
        case State::raised:
            if (present) return track;
            return timing.clear <= 0 ? Track::clear() : Track::clearing(now);
        case State::clearing:
            if (present) return Track::raised();
            return now - track.since >= timing.clear ? Track::clear() : track;
    }
    return track;
}

bool isUp(const Diagnoser::Track& track) {
    return track.state == Diagnoser::Track::State::raised || track.state == Diagnoser::Track::State::clearing;
}

} // namespace

Verdict Diagnoser::update(const Meters& meters, const Context& context, double now) {
    judged_.clear();
    std::vector<Finding> present;
    for (Issue issue : allIssues) {
        const std::size_t i = index(issue);
        const auto answer = judge(issue, meters, context);
        // Built at most once per issue and tick, and only when needed.
        std::optional<Finding> built;
        const auto finding = [&]() -> const Finding& {
            if (!built) built = Hints::finding(issue, meters, context);
            return *built;
        };
        if (answer == true) present.push_back(finding());
        if (answer) judged_.insert(issue);

        const IssueTiming timing = Detectors::timing(issue, &context.device);
        if (answer) tracks_[i] = advance(tracks_[i], *answer, timing, now);

        if (isUp(tracks_[i])) {
            // A finding that cannot be judged now stays as it was shown. A
            // distraction that clears keeps naming the sound it was raised for:
            // re-wording it from the current windows could name a sound never heard.
            const bool keep =
                shown_[i] && (!answer || (issue == Issue::distraction && tracks_[i].state == Track::State::clearing));
            if (!keep) show(finding(), timing.raise, now);
        } else {
            shown_[i].reset();
            nextLevel_[i].reset();
        }
    }
    holding_ = verdict(present, meters);

    std::vector<Finding> up;
    for (Issue issue : raised())
        if (const auto& f = shown_[index(issue)]) up.push_back(*f);
    return verdict(up, meters);
}

void Diagnoser::show(const Finding& finding, double raise, double now) {
    const std::size_t i = index(finding.issue);
    auto& shown = shown_[i];
    auto& next = nextLevel_[i];
    if (shown && shown->level != finding.level) {
        // A new grade must last the raise delay before it replaces the shown one.
        if (next && next->level == finding.level) {
            if (now - next->since >= raise) {
                shown = finding;
                next.reset();
            }
        } else {
            next = LevelChange{finding.level, now};
        }
        return;
    }
    shown = finding;
    next.reset();
}

std::vector<Issue> Diagnoser::raised() const {
    std::vector<Issue> out;
    for (Issue issue : allIssues)
        if (isUp(tracks_[index(issue)])) out.push_back(issue);
    return out;
}

std::set<Issue> Diagnoser::judged(const Meters& meters, const Context& context) {
    std::set<Issue> out;
    for (Issue issue : allIssues)
        if (judge(issue, meters, context)) out.insert(issue);
    return out;
}

Verdict Diagnoser::verdict(const std::vector<Finding>& findings, const Meters& meters) {
    if (findings.empty())
        return Verdict{meters.heardSpeech() ? VerdictLevel::good : VerdictLevel::speakToTest, std::nullopt, {}};
    // The findings come in priority order; the top is the first of the highest level.
    const Finding* top = &findings.front();
    for (const Finding& f : findings)
        if (f.level > top->level || (f.level == top->level && priority(f.issue) < priority(top->issue))) top = &f;
    Verdict verdict{top->level, *top, {}};
    // The others keep priority order, unlike Verdict::fromFindings.
    for (const Finding& f : findings)
        if (f.issue != top->issue) verdict.also.push_back(f);
    return verdict;
}

} // namespace talvane
