/*
 * Drives the guided mic check. advance feeds each engine result into a TakeTally and moves the
 * phase, while need, finishingIn and elapsed read the kept timestamps for prompts and the
 * countdown. heardAt_ is set once, when speech is first heard; voiceAt_ is set on every voiced
 * tick. A listening check becomes done after silenceSeconds without voice. Once done, advance and
 * restart do nothing.
 */
#include "core/checks/ReadyCheck.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

bool ReadyCheck::isSilent(const std::optional<std::string>& checkedUID, const std::vector<InputUser>& calls,
                          const Resolve& resolve) {
    if (!checkedUID) return !calls.empty();
    for (const InputUser& call : calls) {
        for (const std::string& uid : call.deviceUIDs) {
            const auto mic = resolve(uid);
            // A call device that resolves to no microphone counts as possibly the checked one, so
            // the check only listens.
            if (!mic || *mic == *checkedUID) return true;
        }
    }
    return false;
}

ReadyCheck::ReadyCheck(double now, bool silent)
    : phase_(silent ? Phase::silent : Phase::listening), startedAt_(now), tally_(silent), voiceAt_(now) {}

void ReadyCheck::advance(const Verdict& shown, const Meters& meters, double now, const Verdict* holding,
                         const std::set<Issue>* judged, const DeviceFacts* device) {
    if (phase_ == Phase::done) return;
    if (shown.top && (shown.top->issue == Issue::muted || shown.top->issue == Issue::noAccess ||
                      shown.top->issue == Issue::cutOut)) {
        // Nothing more can be learnt from this mic; the stopping tick is not
        // tallied.
        stoppedBy_ = shown.top;
        phase_ = Phase::done;
        return;
    }
    tally_.observe(holding ? *holding : shown, meters, judged, device, now);
    if (!heardAt_ && tally_.summary().heardSpeech()) heardAt_ = now;
    if (meters.isVoice) voiceAt_ = now;
    // A silent check never ends this way; it stops only on a stopping finding or finish.
    if (phase_ == Phase::listening && now - voiceAt_ >= silenceSeconds) {
        endedBySilence_ = true;
        phase_ = Phase::done;
    }
}

std::optional<ReadyCheck::Need> ReadyCheck::need(double now) const {
    if (phase_ != Phase::listening) return std::nullopt;
    if (!heardAt_) return now - startedAt_ >= askTalkAfter ? std::optional(Need::talk) : std::nullopt;
    // Example: speech first heard at 10 s asks for quiet from 15 s on, until a pause of
    // pauseSeconds marks the noise measured.
    if (now - *heardAt_ >= askQuietAfter && !noiseMeasured()) return Need::quiet;
    return std::nullopt;
}

std::optional<int> ReadyCheck::finishingIn(double now) const {
    if (phase_ != Phase::listening) return std::nullopt;
    const double quiet = now - voiceAt_;
    // Written so that a NaN time shows no countdown.
    if (!(quiet >= countFrom)) return std::nullopt;
    // Example: after 7.2 s of quiet this gives ceil(2.8) = 3. The floor of 1 keeps the last moment
    // from showing 0.
    return static_cast<int>(std::max(1.0, std::ceil(silenceSeconds - quiet)));
}

int ReadyCheck::elapsed(double now) const {
    const double seconds = now - startedAt_;
    if (!(seconds > 0)) return 0;
    // The cap keeps the cast within the range of int.
    return static_cast<int>(std::min(seconds, 2147483647.0));
}

void ReadyCheck::restart() {
    if (phase_ == Phase::done) return;
    tally_.restart(phase_ == Phase::silent);
    heardAt_.reset();
}

Verdict ReadyCheck::shown() const {
    const CheckSummary& s = tally_.summary();
    return Verdict::fromFindings(s.recentFindings(), s.heardSpeech() ? VerdictLevel::good : VerdictLevel::speakToTest);
}

std::string_view name(ReadyCheck::Phase phase) {
    switch (phase) {
        case ReadyCheck::Phase::listening:
            return "listening";
        case ReadyCheck::Phase::silent:
            return "silent";
        case ReadyCheck::Phase::done:
            return "done";
    }
    return {};
}

std::string_view name(ReadyCheck::Need need) { return need == ReadyCheck::Need::talk ? "talk" : "quiet"; }

std::string_view prompt(ReadyCheck::Need need) {
    return need == ReadyCheck::Need::talk ? "Say something to measure voice quality"
                                          : "Keep silent for 3 seconds to measure noise level";
}

} // namespace talvane
