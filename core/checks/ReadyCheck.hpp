#pragma once

#include "core/checks/CheckSummary.hpp"
#include "core/checks/InputUser.hpp"
#include "core/checks/TakeTally.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Meters.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// The phases of the guided mic check. A listening check asks the user to talk,
// then to keep quiet while the background is measured, and ends by itself
// after a stretch without voice; a silent check (its microphone is in use by a
// call) never asks and never ends by itself. Any check stops at once when the
// microphone is muted, inaccessible or gone. Every time is passed in as
// monotonic seconds.
class ReadyCheck {
public:
    static constexpr double askTalkAfter = 4;
    static constexpr double askQuietAfter = 5;
    static constexpr double pauseSeconds = TakeTally::pauseSeconds;
    static constexpr double silenceSeconds = 10;
    static constexpr double countFrom = 3;

    enum class Phase { listening, silent, done };
    enum class Need { talk, quiet };

    // Maps a device UID a call uses to the microphone behind it, or none.
    using Resolve = std::function<std::optional<std::string>(const std::string& uid)>;

    // Whether a check of this microphone must only listen: a call uses it, or
    // uses a device that cannot be told apart from it.
    static bool isSilent(const std::optional<std::string>& checkedUID, const std::vector<InputUser>& calls,
                         const Resolve& resolve);

    ReadyCheck(double now, bool silent);

    // One engine result. `shown` is the verdict the user sees; `holding` the
    // diagnoser's undelayed verdict, tallied in its place when given.
    void advance(const Verdict& shown, const Meters& meters, double now, const Verdict* holding = nullptr,
                 const std::set<Issue>* judged = nullptr, const DeviceFacts* device = nullptr);

    std::optional<Need> need(double now) const;
    // Whole seconds left before a quiet check ends, shown once it has been quiet
    // a while.
    std::optional<int> finishingIn(double now) const;
    // Whole seconds since the start, never negative.
    int elapsed(double now) const;

    // After an input-volume change: the summary starts again and counts only
    // speech heard from now on.
    void restart();
    void finish() { phase_ = Phase::done; }

    Phase phase() const { return phase_; }
    double startedAt() const { return startedAt_; }
    const std::optional<Finding>& stoppedBy() const { return stoppedBy_; }
    std::optional<double> heardAt() const { return heardAt_; }
    double voiceAt() const { return voiceAt_; }
    bool endedBySilence() const { return endedBySilence_; }
    const CheckSummary& summary() const { return tally_.summary(); }
    bool noiseMeasured() const { return tally_.noiseMeasured(); }
    // What the check holds against the mic lately.
    Verdict shown() const;
    std::optional<CallScore> score(const DeviceFacts& device) const { return tally_.score(device); }
    std::optional<std::vector<PartRating>> parts(const DeviceFacts& device) const { return tally_.parts(device); }

    bool operator==(const ReadyCheck&) const = default;

private:
    Phase phase_;
    double startedAt_;
    TakeTally tally_;
    std::optional<Finding> stoppedBy_;
    std::optional<double> heardAt_;
    double voiceAt_;
    bool endedBySilence_ = false;
};

std::string_view name(ReadyCheck::Phase phase);
std::string_view name(ReadyCheck::Need need);
// What the user is asked to do.
std::string_view prompt(ReadyCheck::Need need);

} // namespace talvane
