#pragma once

#include "core/checks/IssueTally.hpp"
#include "core/checks/RunningMedian.hpp"
#include "core/diagnosis/Band.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Meters.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvane {

// The running tally of one guided check, check take, or recorded call or memo:
// fed one engine result per tick, it says at any time which findings count for
// the whole stretch and for its recent part, the medians of the measures, and
// the outcome. Constant in size however long it runs; keeps no clock.
class CheckSummary {
public:
    // Reverberation decays needed before a reverberation time is reported.
    static constexpr int takeDecays = 20;

    struct Result {
        enum class Kind {
            issue,    // the worst finding that counts
            good,     // nothing counts, and speech (for a silent check: anything) was heard
            noSpeech, // nothing counts and no speech was heard
        };
        Kind kind = Kind::noSpeech;
        std::optional<Finding> finding; // with `issue` only

        static Result issue(Finding f) { return {Kind::issue, std::move(f)}; }
        static Result good() { return {Kind::good, std::nullopt}; }
        static Result noSpeech() { return {Kind::noSpeech, std::nullopt}; }
        bool operator==(const Result&) const = default;
    };

    // `silent`: a check that only listens (the mic is in use by a call), where
    // any sound is a good result. `freshSpeech`: only speech heard after the
    // summary began counts, for a summary restarted in the middle of a run.
    CheckSummary(bool silent, bool freshSpeech);

    // One tick. `judged`: the issues the diagnoser could judge in it (none: worked
    // out here from the meters and the device). `backgroundMeasured`: the caller's
    // latch that the background noise has been measured. `now`: the tick's
    // monotonic time in seconds (none: no waiting rules apply).
    void observe(const Verdict& verdict, const Meters& meters, const std::set<Issue>* judged, const DeviceFacts* device,
                 bool backgroundMeasured, std::optional<double> now);

    // The findings that count for the whole stretch, worst first.
    std::vector<Finding> findings() const;
    // The findings that count over each issue's last judged ticks, worst first.
    std::vector<Finding> recentFindings() const;
    // The share of the issue's judged ticks that held it at any level.
    double heldFraction(Issue issue) const;

    std::optional<float> levelDB() const { return levels_.median(); }
    std::optional<float> floorDB() const { return floors_.median(); }
    std::optional<float> steadyNoiseDB() const { return pauses_.median(); }
    std::optional<float> lowsDB() const { return lows_.median(); }
    std::optional<float> highsDB() const { return highs_.median(); }
    // Voice over background from the medians, or the last measured ratio.
    std::optional<float> snrDB() const;
    // The band seen most often while the user spoke.
    std::optional<Band> band() const;
    std::optional<double> reverbSeconds() const;
    bool heardSpeech() const { return heardSpeech_; }
    std::int64_t knocks() const { return knocks_; }
    bool silent() const { return silent_; }
    // The issue's tally, once it has been tallied.
    const IssueTally* tally(Issue issue) const;

    Result result() const;
    // The verdict of the stretch; a finding that stopped the check stands alone.
    Verdict verdict(const std::optional<Finding>& stoppedBy) const;
    std::string message(const std::string& deviceName) const;

    bool operator==(const CheckSummary&) const = default;

private:
    static constexpr std::size_t issueCount = allIssues.size();
    static constexpr std::size_t levelCount = allVerdictLevels.size();

    static std::size_t index(Issue issue) { return static_cast<std::size_t>(priority(issue)); }
    bool heardEnough() const { return heardSpeech_ || (silent_ && heardAnything_); }
    std::vector<Finding> counting(bool recent) const;

    std::array<std::optional<IssueTally>, issueCount> tallies_;
    // For each issue and level, the latest finding held at that level.
    std::array<std::array<std::optional<Finding>, levelCount>, issueCount> examples_;
    std::optional<double> speakingSince_;
    std::optional<double> startedAt_;
    RunningMedian levels_;
    bool heardSpeech_ = false;
    bool freshSpeech_;
    std::optional<Meters::SpeechTotals> speechStart_;
    bool heardAnything_ = false;
    bool silent_;
    RunningMedian pauses_;
    std::optional<float> lastSNR_;
    RunningMedian floors_;
    RunningMedian reverbs_;
    RunningMedian lows_;
    RunningMedian highs_;
    std::int64_t knocks_ = 0;
    std::array<std::int64_t, 3> bands_{}; // seen per Band, in case order
};

} // namespace talvane
