#pragma once

#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Meters.hpp"

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace talvane {

// Debounces the detectors' instantaneous answers into what the user sees:
// an issue is raised only after it has been present for its raise delay, stays
// until it has been absent for its clear delay, changes grade only once the new
// grade has lasted, and is not dropped while it cannot be judged (say while the
// user pauses). One lives in each analysis engine and is used on its queue only.
class Diagnoser {
public:
    // The debounce state of one issue.
    struct Track {
        enum class State {
            clear,    // not raised
            pending,  // present since `since`, not yet raised
            raised,   // raised
            clearing, // raised, absent since `since`
        };
        State state = State::clear;
        double since = 0; // seconds; meaningful for pending and clearing only

        static Track clear() { return {State::clear, 0}; }
        static Track raised() { return {State::raised, 0}; }
        static Track pending(double since) { return {State::pending, since}; }
        static Track clearing(double since) { return {State::clearing, since}; }
        bool operator==(const Track&) const = default;
    };

    Diagnoser() = default;

    // One tick, with `now` in non-decreasing seconds on the engine's clock.
    // Returns the debounced verdict and updates holding() and judged().
    Verdict update(const Meters& meters, const Context& context, double now);

    // What was present at the last update, before any delay.
    const Verdict& holding() const { return holding_; }
    // The issues the last update could judge.
    const std::set<Issue>& judged() const { return judged_; }
    // The issues raised or clearing, in priority order.
    std::vector<Issue> raised() const;
    const Track& track(Issue issue) const { return tracks_[index(issue)]; }

    // The set update() would record as judged for these inputs, without any state.
    static std::set<Issue> judged(const Meters& meters, const Context& context);

private:
    struct LevelChange {
        VerdictLevel level;
        double since;
    };

    static std::size_t index(Issue issue) { return static_cast<std::size_t>(priority(issue)); }
    static Verdict verdict(const std::vector<Finding>& findings, const Meters& meters);
    void show(const Finding& finding, double raise, double now);

    std::array<Track, allIssues.size()> tracks_{};
    std::array<std::optional<Finding>, allIssues.size()> shown_{};
    std::array<std::optional<LevelChange>, allIssues.size()> nextLevel_{};
    Verdict holding_{VerdictLevel::speakToTest, std::nullopt, {}};
    std::set<Issue> judged_;
};

} // namespace talvane
