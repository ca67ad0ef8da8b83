// One-click fixes in the model: the fix line, undo, the re-check after a fix
// from a check result, the look at the call application afterwards, and the
// offer to switch back to the input the user had before.

#include "Talvane/app/AppModel.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {
namespace {

const Logger& policyLog() {
    static const Logger log("policy");
    return log;
}

FixStatus line(std::string message, std::optional<std::string> offer = std::nullopt) {
    return FixStatus{std::move(message), false, false, std::move(offer)};
}

} // namespace

void AppModel::applyFix(const Fix& fix, bool fromCheck) {
    if (fix.kind == Fix::Kind::openPrivacySettings || fix.kind == Fix::Kind::openSoundSettings) {
        // The desktop has no microphone permission of its own: both open the
        // sound settings, where the input is chosen and unmuted.
        if (const auto failure = openSoundSettings_()) {
            policyLog().error("sound settings not opened: " + *failure);
            if (alert) alert("Couldn't open Sound Settings", *failure);
        }
        return;
    }
    std::optional<DeviceFacts> target;
    if (const auto& result = checkResult.peek(); fromCheck && result && result->device) target = result->device;
    if (!target) target = device.peek();
    if (!target) return;
    if (const auto& status = fixStatus.peek(); status && status->applying) return;

    ++fixGeneration;
    fixStatus.set(FixStatus{"Applying…", false, true, std::nullopt});
    if (fix.kind != Fix::Kind::useInput) {
        runFix(fix, *target, fromCheck);
        return;
    }
    // No capture may hold the old default input while it is switched.
    engineSuspended = true;
    tick();
    std::weak_ptr<AppModel> weak = weak_from_this();
    AnalysisEngine::afterPending([weak, fix, facts = *target, fromCheck] {
        if (auto model = weak.lock()) model->runFix(fix, facts, fromCheck);
    });
}

void AppModel::runFix(const Fix& fix, const DeviceFacts& facts, bool fromCheck) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    fixes->run(fix, facts, [weak, fix, uid = facts.uid, fromCheck](const FixOutcome& outcome) {
        if (auto model = weak.lock()) model->fixFinished(fix, outcome, uid, fromCheck);
    });
}

void AppModel::fixFinished(const Fix& fix, const FixOutcome& outcome, const std::string& uid, bool fromCheck) {
    engineSuspended = false;
    if (outcome.inputSwitch) {
        inputSwitch = inputSwitch ? inputSwitch->then(*outcome.inputSwitch) : outcome.inputSwitch;
        saveInputSwitch();
        switchedAt = uptime();
        offeredAt.reset();
    }
    pendingUndo.set(outcome.undo);
    fixStatus.set(line(outcome.message));
    report.event("fix", {{"fix", fix.label()}, {"ok", outcome.ok}, {"message", outcome.message}});
    tick();
    if (!outcome.ok) return;

    // Everything after a fix concerns the device it was made on, whatever the
    // panel shows by the time the reading comes back.
    std::weak_ptr<AppModel> weak = weak_from_this();
    const std::int64_t generation = fixGeneration;
    micControls->read(
        uid, [weak, generation, fix, uid, fromCheck, volumeAfter = outcome.volumeAfter](MicControlIO::Reading reading) {
            auto model = weak.lock();
            if (!model || model->fixGeneration != generation) return;
            if (model->controlsUID() == uid) model->applyReading(reading, true);
            model->afterFixRead(fix, uid, fromCheck, volumeAfter);
        });
}

void AppModel::afterFixRead(const Fix& fix, const std::string& uid, bool fromCheck, std::optional<float> volumeAfter) {
    if (fromCheck && fix.rechecks()) {
        std::optional<CheckOutcome> before;
        if (const auto& result = checkResult.peek()) before = result->outcome;
        // The check is about this fix: it keeps the fix's line, which its
        // note repeats.
        const auto line = fixStatus.peek();
        // Only a check that really started is compared with the one before.
        if (startCheck(fix.kind == Fix::Kind::useInput ? fix.uid : uid, false)) {
            beforeOutcome = std::move(before);
            fixStatus.set(line);
            updateCheckPhase();
        }
    }
    if (callApps().empty()) return;
    std::weak_ptr<AppModel> weak = weak_from_this();
    const std::int64_t generation = fixGeneration;
    main_->after(callAppLookSeconds, [weak, generation, fix, uid, volumeAfter] {
        auto model = weak.lock();
        if (model && model->fixGeneration == generation) model->lookAtCallApps(fix, uid, volumeAfter);
    });
}

void AppModel::lookAtCallApps(const Fix& fix, const std::string& uid, std::optional<float> volumeAfter) {
    const auto apps = callApps();
    if (apps.empty()) return;
    const InputUser& app = apps.front();

    if (fix.kind == Fix::Kind::volume && volumeAfter) {
        std::weak_ptr<AppModel> weak = weak_from_this();
        const std::int64_t generation = fixGeneration;
        micControls->read(
            uid, [weak, generation, uid, name = app.name, after = *volumeAfter](MicControlIO::Reading reading) {
                auto model = weak.lock();
                if (!model || model->fixGeneration != generation) return;
                if (model->controlsUID() == uid) model->applyReading(reading, true);
                if (reading.volume && std::fabs(*reading.volume - after) > volumeDrift)
                    model->fixStatus.set(line(name + " adjusts your mic volume. Turn that off in its audio settings."));
            });
        return;
    }
    if (fix.kind == Fix::Kind::useInput) {
        std::vector<std::string> mics;
        for (const auto& device : app.deviceUIDs)
            if (auto mic = resolveMic(device)) mics.push_back(*mic);
        if (mics.empty() || std::ranges::find(mics, fix.uid) != mics.end()) return;
        std::string word = "another mic";
        for (const auto& mic : mics) {
            if (auto connected = facts(mic)) {
                word = connected->name;
                break;
            }
        }
        fixStatus.set(line(app.name + " still uses " + word + ". Pick " + fix.name + " in its audio settings."));
    }
}

void AppModel::undoFix() {
    const auto undo = pendingUndo.peek();
    if (!undo) return;
    if (const auto& status = fixStatus.peek(); status && status->applying) return;
    pendingUndo.set(std::nullopt);
    ++fixGeneration;
    fixStatus.set(FixStatus{"Undoing…", false, true, std::nullopt});
    if (undo->kind != FixOutcome::Undo::Kind::input) {
        carryOutUndo(*undo);
        return;
    }
    engineSuspended = true;
    tick();
    std::weak_ptr<AppModel> weak = weak_from_this();
    AnalysisEngine::afterPending([weak, undo = *undo] {
        if (auto model = weak.lock()) model->carryOutUndo(undo);
    });
}

void AppModel::carryOutUndo(const FixOutcome::Undo& undo) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    fixes->undo(undo, [weak, undo](bool ok) {
        if (auto model = weak.lock()) model->undoFinished(undo, ok);
    });
}

void AppModel::undoFinished(const FixOutcome::Undo& undo, bool ok) {
    engineSuspended = false;
    const bool input = undo.kind == FixOutcome::Undo::Kind::input;
    std::string message = "Undone.";
    if (!ok) {
        message = "Couldn't undo. Change it in Sound Settings.";
    } else if (input) {
        if (auto restored = facts(undo.uid)) message = "Using " + restored->name + ".";
        inputSwitch = inputSwitch ? inputSwitch->afterUndo(undo.uid) : std::nullopt;
        saveInputSwitch();
    }
    fixStatus.set(line(message));
    report.event("undo", {{"ok", ok}});
    tick();

    // The undone device is read back; its volume goes to the panel when the
    // panel shows it, and to the check result when the result is about it.
    std::weak_ptr<AppModel> weak = weak_from_this();
    const std::int64_t generation = fixGeneration;
    const std::string uid = undo.uid;
    micControls->read(uid, [weak, generation, uid](MicControlIO::Reading reading) {
        auto model = weak.lock();
        if (!model || model->fixGeneration != generation) return;
        if (model->controlsUID() == uid) model->applyReading(reading, true);
        if (auto result = model->checkResult.peek(); result && result->outcome.device.uid == uid) {
            result->outcome.inputVolume = reading.volume;
            model->checkResult.set(std::move(*result));
        }
    });
}

FixStatus AppModel::shownFixStatus(const FixStatus& status) const {
    FixStatus shown = status;
    shown.canUndo = pendingUndo.peek().has_value() && !status.applying && !readyCheck;
    return shown;
}

void AppModel::offerSwitchBack() {
    const double now = uptime();
    const auto apps = callApps();
    if (!apps.empty()) lastInputUse = now;
    if (!inputSwitch) return;

    const AudioWorld& w = world.peek();
    std::set<std::string> connected;
    for (const auto& input : w.inputs) connected.insert(input.uid);
    // An offer to go back to a device that is gone is withdrawn at once, even
    // while a check runs; it may come back once the device does.
    if (const auto& status = fixStatus.peek();
        status && status->offer && !connected.contains(inputSwitch->previousUID)) {
        offeredAt.reset();
        withdrawOffer();
        return;
    }
    if (readyCheck) return;
    if (const auto& status = fixStatus.peek(); status && status->applying) return;
    if (inputSwitch->isAbandoned(w.defaultInputUID)) {
        policyLog().info("the input was changed by hand; no offer to switch back");
        clearInputSwitch();
        return;
    }
    if (pendingUndo.peek()) return;
    if (!inputSwitch->shouldOffer(w.defaultInputUID, connected, !apps.empty(), switchedAt, offeredAt, lastInputUse,
                                  now))
        return;

    const auto previous = facts(inputSwitch->previousUID);
    const auto switched = facts(inputSwitch->switchedUID);
    offeredAt = now;
    pendingUndo.set(FixOutcome::Undo::input(inputSwitch->previousUID));
    fixStatus.set(line("Your input is still " + (switched ? switched->name : std::string("the new mic")) + ".",
                       "Use " + (previous ? previous->name : std::string("the previous mic"))));
    report.event("offer", {{"uid", inputSwitch->previousUID}});
}

void AppModel::keepInput() {
    policyLog().info("the user kept the switched input");
    clearInputSwitch();
}

void AppModel::clearInputSwitch() {
    inputSwitch.reset();
    saveInputSwitch();
    switchedAt.reset();
    offeredAt.reset();
    if (const auto& undo = pendingUndo.peek(); undo && undo->kind == FixOutcome::Undo::Kind::input)
        pendingUndo.set(std::nullopt);
    withdrawOffer();
}

void AppModel::withdrawOffer() {
    const auto& status = fixStatus.peek();
    if (!status || !status->offer) return;
    if (const auto& undo = pendingUndo.peek(); undo && undo->kind == FixOutcome::Undo::Kind::input)
        pendingUndo.set(std::nullopt);
    fixStatus.set(std::nullopt);
}

void AppModel::dropFinishedFixLine() {
    // A fix under way, and an offer to switch back, still say what holds now.
    const auto& status = fixStatus.peek();
    if (!status || status->applying || status->offer) return;
    fixStatus.set(std::nullopt);
}

void AppModel::saveInputSwitch() { settings.saveInputSwitch(inputSwitch); }

} // namespace talvane
