// The mic check in the model: starting it on the right microphone, passing it
// every analysis result, restarting it when the volume or the microphone
// changes, publishing its progress, and turning the finished tally into the
// result the user keeps.

#include "Talvane/app/AppModel.hpp"
#include "core/checks/FixPlan.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "core/history/Words.hpp"

#include <cmath>

namespace talvane {

std::vector<InputUser> AppModel::callApps() const { return MonitorPolicy::callers(world.peek().users, ownPID); }

std::optional<std::string> AppModel::resolveMic(const std::string& uid) const {
    const auto& mics = world.peek().mics;
    if (auto found = mics.find(uid); found != mics.end()) return found->second;
    return std::nullopt;
}

bool AppModel::startCheck(const std::optional<std::string>& uid, bool comparingTakes) {
    if (readyCheck || memoRequested.peek()) return false;
    if (uid && !facts(*uid)) {
        // The input to compare went away since it was offered.
        refreshCheckResult();
        return false;
    }

    recorder_->stopPlayback();

    comparing = comparingTakes;
    checkResult.set(std::nullopt);
    // A new check shows its own progress, not what an earlier fix said.
    dropFinishedFixLine();
    checkColumns.removeAll();
    // A plain check starts a new comparison; a comparing one adds its take.
    if (!comparingTakes) recorder_->clearCompared();
    checkStartedWith = currentMicUID();

    const auto& chosen = deviceChoice.peek().uid;
    const bool chosenConnected = chosen && facts(*chosen);
    if (uid)
        checkTargetUID = uid;
    else if (chosenConnected)
        checkTargetUID.reset();
    else
        checkTargetUID = lastCallMicUID();

    // Only for deciding whether the check may ask anything of the user: a
    // microphone a call is using is only listened to.
    std::optional<std::string> tested = checkTargetUID;
    if (!tested) tested = chosenConnected ? chosen : world.peek().defaultInputUID;
    const bool silent =
        ReadyCheck::isSilent(tested, callApps(), [this](const std::string& device) { return resolveMic(device); });

    const double now = uptime();
    readyCheck.emplace(now, silent);
    checkTickAt = now;
    checkRecording = false;
    checkVolume = inputVolume.peek();
    checkDeviceUID_.reset();

    report.event("check", {{"phase", "start"}});
    report.event("check", {{"phase", std::string(name(readyCheck->phase()))}});
    onCheckRunning(true);
    updateCheckPhase();
    tick();
    // The microphone the tally comes from, when the tick found one to listen to.
    if (readyCheck && engine_ && engineFacts_) checkDeviceUID_ = engineFacts_->uid;
    return true;
}

void AppModel::checkTick(const Verdict& shown, const Meters& meters, const Verdict& holding,
                         const std::set<Issue>& judged) {
    if (!readyCheck) return;
    const double now = uptime();
    checkTickAt = now;
    if (!checkRecording) {
        checkRecording = true;
        if (engine_) engine_->setRecording(true);
    }
    const auto& monitored = device.peek();
    readyCheck->advance(shown, meters, now, &holding, &judged, monitored ? &*monitored : nullptr);
    if (options.finishCheckAfter && now - readyCheck->startedAt() >= *options.finishCheckAfter) readyCheck->finish();
    if (readyCheck->phase() == ReadyCheck::Phase::done)
        finishCheck();
    else
        updateCheckPhase();
}

void AppModel::restartCheck() {
    const auto volume = inputVolume.peek();
    checkVolume = volume;
    readyCheck->restart();
    report.event("check", {{"phase", "restart"}, {"input", volume ? percent(*volume) : "none"}});
}

void AppModel::restartCheckOnVolume() {
    if (!readyCheck) return;
    const auto volume = inputVolume.peek();
    const bool moved =
        checkVolume ? (!volume || std::fabs(*volume - *checkVolume) >= checkVolumeStep) : volume.has_value();
    if (!moved) return;
    restartCheck();
}

void AppModel::restartCheckOnDevice(const DeviceFacts& facts) {
    if (!readyCheck) return;
    // A tally of two microphones says nothing about either: start it again,
    // and record the take afresh from the new one.
    if (checkDeviceUID_ && *checkDeviceUID_ != facts.uid) {
        restartCheck();
        checkRecording = false;
    }
    checkDeviceUID_ = facts.uid;
}

void AppModel::updateCheckPhase() {
    if (!readyCheck) {
        checkPhase.set(std::nullopt);
        return;
    }
    const double now = uptime();
    CheckPhaseState state;
    if (beforeOutcome && fixStatus.peek()) state.note = fixStatus.peek()->message + " Checking again.";
    state.need = readyCheck->need(now);
    state.elapsed = readyCheck->elapsed(now);
    state.finishingIn = readyCheck->finishingIn(now);
    checkPhase.set(state);
}

void AppModel::finishCheckNow() {
    if (!readyCheck) return;
    readyCheck->finish();
    finishCheck();
}

void AppModel::finishCheck() {
    if (!readyCheck) return;
    const ReadyCheck check = std::move(*readyCheck);
    readyCheck.reset();
    checkPhase.set(std::nullopt);
    shownVerdict.set(std::nullopt);
    checkTargetUID.reset();
    checkDeviceUID_.reset();
    onCheckRunning(false);

    const std::optional<DeviceFacts> monitored = device.peek();
    const DeviceFacts& mic = monitored ? *monitored : CheckResultState::fallbackDevice();
    const CheckSummary& summary = check.summary();
    const std::optional<float> volume = inputVolume.peek();
    const double now = uptime();

    CheckOutcome outcome(mic, summary, volume, now);
    // A check of no particular microphone cannot be held against a call's.
    if (!check.stoppedBy() && !comparing && !mic.uid.empty()) lastOutcome = outcome;

    std::optional<CheckOutcome> before;
    std::optional<std::string> comparison;
    if (beforeOutcome) {
        comparison = CheckOutcome::compare(*beforeOutcome, outcome);
        before = std::move(beforeOutcome);
        beforeOutcome.reset();
    }
    if (check.stoppedBy()) outcome.finding = check.stoppedBy();

    const Context context = makeContext(mic);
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
        .startedWith = checkStartedWith,
    };
    if (outcome.finding) std::tie(result.fix, result.limit) = remedy(*outcome.finding);

    const PartMeasures measures{summary.levelDB(), summary.snrDB(),
                                soundRange(outcome.device.sampleRate, summary.band())};
    for (PartRating& rating : Parts::rate(verdict, measures, mic)) {
        PartLine line{std::move(rating), std::nullopt, std::nullopt};
        if (line.rating.finding) std::tie(line.fix, line.limit) = remedy(*line.rating.finding);
        result.parts.push_back(std::move(line));
    }
    checkResult.set(result);
    if (!check.stoppedBy()) saveMicRecord(result, mic);

    nlohmann::json end{{"phase", "end"}, {"result", std::string(name(verdict.level))}, {"message", result.said}};
    if (check.endedBySilence()) end["by"] = "silence";
    if (comparison) end["comparison"] = *comparison;
    if (before && before->inputVolume && volume && std::fabs(*before->inputVolume - *volume) >= checkVolumeStep) {
        end["inputBefore"] = percent(*before->inputVolume);
        end["inputAfter"] = percent(*volume);
    }
    report.event("check", std::move(end));

    const double duration = now - check.startedAt();
    FinishedCheck finished{check,
                           mic,
                           outcome,
                           duration,
                           check.stoppedBy() ? std::nullopt : result.callScore,
                           Date{Date::now().sinceReference - duration},
                           checkColumns.elements()};
    // The next check starts its timeline afresh.
    checkColumns.removeAll();
    if (engine_) {
        std::weak_ptr<AppModel> weak = weak_from_this();
        engine_->setRecording(false, [weak, finished](const std::vector<std::int16_t>& samples, double sampleRate) {
            if (auto model = weak.lock()) model->archiveCheck(samples, sampleRate, finished);
        });
    } else {
        archiveCheck({}, 0, finished);
    }

    refreshCheckResult();
    tick();
}

void AppModel::saveMicRecord(const CheckResultState& result, const DeviceFacts& mic) {
    if (mic.uid.empty() || result.outcome.heardNoVoice()) return;
    const bool rated =
        std::ranges::any_of(result.parts, [](const PartLine& line) { return line.rating.segments().has_value(); });
    if (!rated) return;
    std::vector<PartRating> ratings;
    for (const PartLine& line : result.parts) ratings.push_back(line.rating);
    const MicRecord record =
        MicRecord::make(Date::now(), result.outcome.inputVolume, mic.sampleRate, ratings, result.callScore);
    micRecords.set(MicRecord::storing(record, mic.uid, micRecords.peek()));
    settings.saveMicRecords(micRecords.peek());
}

} // namespace talvane
