/*
 * Runs one mic check from start to result, acting only through its Host. start picks the
 * microphone and creates the ReadyCheck. result feeds it each engine verdict and refreshes
 * tickAt_, which overdue() reads. volumeChanged and deviceChanged restart the tally. finish turns
 * the finished tally into a CheckResultState with fixes for each part, a mic record, a "check"
 * event and a FinishedCheck for the archive. check_ is set exactly while a check runs, and every
 * entry point except start does nothing without it.
 */
#include "Talvane/checks/CheckController.hpp"

#include "core/checks/FixPlan.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "core/history/Words.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

CheckController::CheckController(Host host, std::optional<double> finishAfter)
    : host_(std::move(host)), finishAfter_(finishAfter) {}

bool CheckController::start(const std::optional<std::string>& uid, bool comparingTakes) {
    if (check_ || host_.memoRequested()) return false;
    // The uid asked for has no device facts now, so the result is refreshed and the check refused.
    if (uid && !host_.facts(*uid)) {
        // The input to compare went away since it was offered.
        host_.refreshResult();
        return false;
    }

    host_.stopPlayer();

    comparing_ = comparingTakes;
    host_.setResult(std::nullopt);
    // A new check shows its own progress, not what an earlier fix said.
    host_.dropFinishedFixLine();
    columns_.removeAll();
    // A plain check starts a new comparison; a comparing one adds its take.
    if (!comparingTakes) host_.clearTakes();
    // Remembers the microphone shown when the check began; the result carries it.
    startedWith_ = host_.currentMicUID();

    const auto chosen = host_.chosenUID();
    const bool chosenConnected = chosen && host_.facts(*chosen);
    // The order is an explicit uid, then the chosen input when connected (target none, which
    // follows the choice), then the last call's microphone, which may also be none.
    if (uid)
        targetUID_ = uid;
    else if (chosenConnected)
        targetUID_.reset();
    else
        targetUID_ = host_.lastCallMicUID();

    // Only for deciding whether the check may ask anything of the user: a
    // microphone a call is using is only listened to.
    std::optional<std::string> tested = targetUID_;
    // With no target and the chosen input disconnected, the default input is the one tested for
    // silence.
    if (!tested) tested = chosenConnected ? chosen : host_.defaultInputUID();
    const bool silent = ReadyCheck::isSilent(tested, host_.callApps(), host_.resolveMic);

    const double now = host_.now();
    check_.emplace(now, silent);
    // Sets the watchdog's start, so overdue counts from now and not from zero.
    tickAt_ = now;
    recording_ = false;
    // The baseline volume that volumeChanged compares with.
    volume_ = host_.inputVolume();
    deviceUID_.reset();

    host_.event("check", {{"phase", "start"}});
    host_.event("check", {{"phase", std::string(name(check_->phase()))}});
    host_.running(true);
    updatePhase();
    // check_ is tested again after tick, which runs host code.
    host_.tick();
    // The microphone the tally comes from, when the tick found one to listen to.
    if (check_)
        if (auto listened = host_.engineUID()) deviceUID_ = std::move(listened);
    return true;
}

void CheckController::result(const Verdict& shown, const Meters& meters, const Verdict& holding,
                             const std::set<Issue>& judged) {
    if (!check_) return;
    const double now = host_.now();
    tickAt_ = now;
    // Recording starts at the first result of each take: after start, and again after
    // deviceChanged clears recording_.
    if (!recording_) {
        recording_ = true;
        if (auto* engine = host_.engine()) engine->setRecording(true);
    }
    const auto& monitored = host_.monitored();
    check_->advance(shown, meters, now, &holding, &judged, monitored ? &*monitored : nullptr);
    // With finishAfter 30, a check started at 10 is finished by the result that arrives at 40 or
    // later.
    if (finishAfter_ && now - check_->startedAt() >= *finishAfter_) check_->finish();
    if (check_->phase() == ReadyCheck::Phase::done)
        finish();
    else
        updatePhase();
}

// Needs a running check; both callers test check_ first. The new volume becomes the baseline, so
// later moves are measured from it.
void CheckController::restart() {
    const auto volume = host_.inputVolume();
    volume_ = volume;
    check_->restart();
    host_.event("check", {{"phase", "restart"}, {"input", volume ? percent(*volume) : "none"}});
}

void CheckController::volumeChanged() {
    if (!check_) return;
    const auto volume = host_.inputVolume();
    // With a baseline of 0.50, a volume of 0.505 moves too little and 0.52 restarts. Losing the
    // volume, or gaining one with no baseline, counts as a move.
    const bool moved = volume_ ? (!volume || std::fabs(*volume - *volume_) >= volumeStep) : volume.has_value();
    if (!moved) return;
    restart();
}

void CheckController::deviceChanged(const DeviceFacts& facts) {
    if (!check_) return;
    // A tally of two microphones says nothing about either: start it again,
    // and record the take afresh from the new one.
    if (deviceUID_ && *deviceUID_ != facts.uid) {
        restart();
        recording_ = false;
    }
    // The first device seen is only recorded, so the first start does not restart the tally.
    deviceUID_ = facts.uid;
}

void CheckController::updatePhase() {
    if (!check_) {
        host_.setPhase(std::nullopt);
        return;
    }
    const double now = host_.now();
    CheckPhaseState state;
    // The note shows only while a re-check after a fix runs and a fix message exists.
    if (beforeOutcome_)
        if (const auto message = host_.fixMessage()) state.note = *message + " Checking again.";
    state.need = check_->need(now);
    state.elapsed = check_->elapsed(now);
    state.finishingIn = check_->finishingIn(now);
    host_.setPhase(state);
}

void CheckController::compareWith(std::optional<CheckOutcome> before) { beforeOutcome_ = std::move(before); }

void CheckController::appendColumn(const TimelineColumn& column) {
    if (check_) columns_.append(column);
}

void CheckController::finishNow() {
    if (!check_) return;
    check_->finish();
    finish();
}

void CheckController::finish() {
    if (!check_) return;
    // The check is moved out and check_ cleared before any host call, so running() is empty from
    // here on and a second finish does nothing.
    const ReadyCheck check = std::move(*check_);
    check_.reset();
    host_.setPhase(std::nullopt);
    host_.clearShownVerdict();
    targetUID_.reset();
    deviceUID_.reset();
    host_.running(false);

    const std::optional<DeviceFacts> monitored = host_.monitored();
    const DeviceFacts& mic = monitored ? *monitored : CheckResultState::fallbackDevice();
    const CheckSummary& summary = check.summary();
    const std::optional<float> volume = host_.inputVolume();
    const double now = host_.now();

    CheckOutcome outcome(mic, summary, volume, now);
    // A check of no particular microphone cannot be held against a call's.
    if (!check.stoppedBy() && !comparing_ && !mic.uid.empty()) lastOutcome_ = outcome;

    std::optional<CheckOutcome> before;
    std::optional<std::string> comparison;
    if (beforeOutcome_) {
        // The comparison uses the summary's own finding, before a stop reason replaces it below.
        // beforeOutcome_ must be reset after the move, since a moved-from optional is still set.
        comparison = CheckOutcome::compare(*beforeOutcome_, outcome);
        before = std::move(beforeOutcome_);
        beforeOutcome_.reset();
    }
    if (check.stoppedBy()) outcome.finding = check.stoppedBy();

    const Context context = host_.context(mic);
    // Every finding gets its fix and volume limit for this microphone, its context and the current
    // volume.
    const auto remedy = [&](const Finding& finding) {
        return std::pair{FixPlan::fix(finding, context, volume), FixPlan::limit(finding, mic.name, volume)};
    };

    const Verdict verdict = summary.verdict(check.stoppedBy());
    CheckResultState result{
        .device = monitored,
        .outcome = outcome,
        .verdict = verdict,
        .said = check.stoppedBy() ? check.stoppedBy()->hint : summary.message(outcome.device.name),
        .callScore = monitored ? CallScore::compute(summary, *monitored) : std::nullopt,
        .before = before,
        .fix = std::nullopt,
        .limit = std::nullopt,
        .parts = {},
        .takes = {},
        .playing = std::nullopt,
        .playNote = std::nullopt,
        .compareChoices = {},
        .choice = std::nullopt,
        .startedWith = startedWith_,
    };
    if (outcome.finding) std::tie(result.fix, result.limit) = remedy(*outcome.finding);

    const PartMeasures measures{summary.levelDB(), summary.snrDB(),
                                soundRange(outcome.device.sampleRate, summary.band())};
    // Each rated part that has a finding gets its own fix and limit.
    for (PartRating& rating : Parts::rate(verdict, measures, mic)) {
        PartLine line{std::move(rating), std::nullopt, std::nullopt};
        if (line.rating.finding) std::tie(line.fix, line.limit) = remedy(*line.rating.finding);
        result.parts.push_back(std::move(line));
    }
    host_.setResult(result);
    // A stopped check leaves no mic record.
    if (!check.stoppedBy()) host_.saveMicRecord(result, mic);

    nlohmann::json end{{"phase", "end"}, {"result", std::string(name(verdict.level))}, {"message", result.said}};
    if (check.endedBySilence()) end["by"] = "silence";
    if (comparison) end["comparison"] = *comparison;
    // A volume change of at least volumeStep is written as a percent on each side, such as 0.40
    // before and 0.55 after.
    if (before && before->inputVolume && volume && std::fabs(*before->inputVolume - *volume) >= volumeStep) {
        end["inputBefore"] = percent(*before->inputVolume);
        end["inputAfter"] = percent(*volume);
    }
    host_.event("check", std::move(end));

    const double duration = now - check.startedAt();
    FinishedCheck finished{check,
                           mic,
                           outcome,
                           duration,
                           check.stoppedBy() ? std::nullopt : result.callScore,
                           Date{Date::now().sinceReference - duration},
                           columns_.elements()};
    // The next check starts its timeline afresh.
    columns_.removeAll();
    host_.archive(finished);

    host_.refreshResult();
    host_.tick();
}

} // namespace talvane
