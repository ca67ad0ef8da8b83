/*
 * Runs one-click fixes and their undos through the runner, and keeps the host's fix line and
 * pending undo in step with them. A fix or undo bumps generation_ and shows a busy line. When it
 * changes the default input, it also sets engineSuspended_ and waits for the analysis engine's
 * pending work before the runner starts. The result comes back through finished or undoFinished,
 * which read the device's controls back and may then re-check and look at the first call
 * application. Every callback holds alive_ weakly, and the later ones also compare the generation
 * they captured, so a destroyed controller or a newer fix or undo silences them. offerSwitchBack,
 * called on each tick, decides when to offer the undo that returns to the earlier default input.
 */
#include "Talvane/fixes/FixController.hpp"

#include "Talvane/engine/AnalysisEngine.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace talvane {
namespace {

// A function-local static, built on first use and shared by every call in this file.
const Logger& policyLog() {
    static const Logger log("policy");
    return log;
}

// Builds a settled fix line with applying and canUndo both false; shown() works out canUndo for
// display, and `offer` is set only by the switch-back offer.
FixStatus line(std::string message, std::optional<std::string> offer = std::nullopt) {
    return FixStatus{std::move(message), false, false, std::move(offer)};
}

} // namespace

FixController::FixController(Host host, std::optional<InputSwitch> saved, std::shared_ptr<FixRunner> runner,
                             std::shared_ptr<MicControlIO> controls, std::shared_ptr<MainQueue> main)
    : host_(std::move(host)),
      runner_(std::move(runner)),
      controls_(std::move(controls)),
      main_(std::move(main)),
      inputSwitch_(std::move(saved)) {}

void FixController::apply(const Fix& fix, bool fromCheck) {
    if (fix.kind == Fix::Kind::openPrivacySettings || fix.kind == Fix::Kind::openSoundSettings) {
        // The desktop has no microphone permission of its own: both open the
        // sound settings, where the input is chosen and unmuted.
        if (const auto failure = host_.openSoundSettings()) {
            policyLog().error("sound settings not opened: " + *failure);
            host_.alert("Couldn't open Sound Settings", *failure);
        }
        return;
    }
    // The fix works on the shown check result's microphone when it comes from a check, else on the
    // monitored one; with neither it is dropped without a message.
    std::optional<DeviceFacts> target;
    if (fromCheck) target = host_.checkedDevice();
    if (!target) target = host_.monitored();
    if (!target) return;
    // A click while "Applying…" or "Undoing…" is shown is ignored, not queued.
    if (const auto& status = host_.fixStatus(); status && status->applying) return;

    // Bumped before anything runs, so readings and call-app looks still pending from an earlier
    // fix or undo see a different generation and stop.
    ++generation_;
    host_.setFixStatus(FixStatus{"Applying…", false, true, std::nullopt});
    if (fix.kind != Fix::Kind::useInput) {
        run(fix, *target, fromCheck);
        return;
    }
    // No capture may hold the old default input while it is switched.
    engineSuspended_ = true;
    // The tick lets the host see engineSuspended_ before the switch; the runner only starts once
    // AnalysisEngine::afterPending calls back.
    host_.tick();
    // The fix and the target are captured by value, because the caller's references may be gone by
    // the time the engine's pending work is done.
    AnalysisEngine::afterPending([alive = std::weak_ptr<int>(alive_), this, fix, facts = *target, fromCheck] {
        if (alive.lock()) run(fix, facts, fromCheck);
    });
}

void FixController::run(const Fix& fix, const DeviceFacts& facts, bool fromCheck) {
    runner_->run(
        fix, facts,
        [alive = std::weak_ptr<int>(alive_), this, fix, uid = facts.uid, fromCheck](const FixOutcome& outcome) {
            if (alive.lock()) finished(fix, outcome, uid, fromCheck);
        });
}

// Cleared on every outcome, including fixes that never suspended the engine.
void FixController::finished(const Fix& fix, const FixOutcome& outcome, const std::string& uid, bool fromCheck) {
    engineSuspended_ = false;
    if (outcome.inputSwitch) {
        // A second switch is joined onto the one already kept with then, rather than replacing it.
        inputSwitch_ = inputSwitch_ ? inputSwitch_->then(*outcome.inputSwitch) : outcome.inputSwitch;
        saveInputSwitch();
        // Switch-back timing starts over from this switch, and no offer has been made for it yet.
        switchedAt_ = host_.now();
        offeredAt_.reset();
    }
    // The outcome's undo replaces any pending one, and clears it when the fix left nothing to take
    // back.
    host_.setPendingUndo(outcome.undo);
    host_.setFixStatus(line(outcome.message));
    host_.event("fix", {{"fix", fix.label()}, {"ok", outcome.ok}, {"message", outcome.message}});
    host_.tick();
    // A failed fix ends with its message: no read-back, re-check or call-app look.
    if (!outcome.ok) return;

    // Everything after a fix concerns the device it was made on, whatever the
    // panel shows by the time the reading comes back.
    controls_->read(uid, [alive = std::weak_ptr<int>(alive_), this, generation = generation_, fix, uid, fromCheck,
                          volumeAfter = outcome.volumeAfter](MicControlIO::Reading reading) {
        // A mismatch means a newer fix or undo has started, so this reading belongs to an older
        // one.
        if (!alive.lock() || generation_ != generation) return;
        if (host_.controlsUID() == uid) host_.applyReading(reading);
        afterRead(fix, uid, fromCheck, volumeAfter);
    });
}

void FixController::afterRead(const Fix& fix, const std::string& uid, bool fromCheck,
                              std::optional<float> volumeAfter) {
    if (fromCheck && fix.rechecks()) {
        // Captured before recheck starts a new check, so the new result is compared with the one
        // shown when the fix was made.
        std::optional<CheckOutcome> before = host_.checkOutcome();
        // The check is about this fix: it keeps the fix's line, which its
        // note repeats.
        const auto shownLine = host_.fixStatus();
        // Only a check that really started is compared with the one before.
        if (host_.recheck(fix.kind == Fix::Kind::useInput ? fix.uid : uid, std::move(before))) {
            // Puts back the line captured before the check started, in case starting it replaced
            // that line, then republishes the check's progress so its note goes with this line.
            host_.setFixStatus(shownLine);
            host_.checkPhaseChanged();
        }
    }
    // The look is scheduled only if a call application is using the input now; it is skipped if a
    // newer fix or undo bumps generation_ within callAppLookSeconds.
    if (host_.callApps().empty()) return;
    main_->after(callAppLookSeconds,
                 [alive = std::weak_ptr<int>(alive_), this, generation = generation_, fix, uid, volumeAfter] {
                     if (alive.lock() && generation_ == generation) lookAtCallApps(fix, uid, volumeAfter);
                 });
}

void FixController::lookAtCallApps(const Fix& fix, const std::string& uid, std::optional<float> volumeAfter) {
    // Read again, since the call applications may have changed during the wait; only the first one
    // is looked at.
    const auto apps = host_.callApps();
    if (apps.empty()) return;
    const InputUser& app = apps.front();

    if (fix.kind == Fix::Kind::volume && volumeAfter) {
        controls_->read(uid, [alive = std::weak_ptr<int>(alive_), this, generation = generation_, uid, name = app.name,
                              after = *volumeAfter](MicControlIO::Reading reading) {
            if (!alive.lock() || generation_ != generation) return;
            if (host_.controlsUID() == uid) host_.applyReading(reading);
            // Example: the fix left 0.60; a reading of 0.65 moved by 0.05 > volumeDrift, so the
            // application is named, while 0.61 moves by only 0.01 and says nothing.
            if (reading.volume && std::fabs(*reading.volume - after) > volumeDrift)
                host_.setFixStatus(line(name + " adjusts your mic volume. Turn that off in its audio settings."));
        });
        return;
    }
    if (fix.kind == Fix::Kind::useInput) {
        std::vector<std::string> mics;
        for (const auto& device : app.deviceUIDs)
            if (auto mic = host_.resolveMic(device)) mics.push_back(*mic);
        // Nothing is said when none of the application's devices resolves to a mic, or when one of
        // them is already the chosen input.
        if (mics.empty() || std::ranges::find(mics, fix.uid) != mics.end()) return;
        std::string word = "another mic";
        // Names the first of the application's mics that host_.facts finds, falling back to
        // "another mic".
        for (const auto& mic : mics) {
            if (auto connected = host_.facts(mic)) {
                word = connected->name;
                break;
            }
        }
        host_.setFixStatus(line(app.name + " still uses " + word + ". Pick " + fix.name + " in its audio settings."));
    }
}

void FixController::undo() {
    const auto pending = host_.pendingUndo();
    // Without a pending undo, or while a fix or undo runs, the click does nothing.
    if (!pending) return;
    if (const auto& status = host_.fixStatus(); status && status->applying) return;
    // Cleared before running, so the same undo cannot be started twice.
    host_.setPendingUndo(std::nullopt);
    ++generation_;
    host_.setFixStatus(FixStatus{"Undoing…", false, true, std::nullopt});
    if (pending->kind != FixOutcome::Undo::Kind::input) {
        carryOutUndo(*pending);
        return;
    }
    // As in apply, only an input undo waits for the engine to let go of the device.
    engineSuspended_ = true;
    host_.tick();
    AnalysisEngine::afterPending([alive = std::weak_ptr<int>(alive_), this, undo = *pending] {
        if (alive.lock()) carryOutUndo(undo);
    });
}

void FixController::carryOutUndo(const FixOutcome::Undo& undo) {
    runner_->undo(undo, [alive = std::weak_ptr<int>(alive_), this, undo](bool ok) {
        if (alive.lock()) undoFinished(undo, ok);
    });
}

void FixController::undoFinished(const FixOutcome::Undo& undo, bool ok) {
    engineSuspended_ = false;
    const bool input = undo.kind == FixOutcome::Undo::Kind::input;
    std::string message = "Undone.";
    if (!ok) {
        message = "Couldn't undo. Change it in Sound Settings.";
    } else if (input) {
        // When the restored device's facts are not found, the message stays "Undone.".
        if (auto restored = host_.facts(undo.uid)) message = "Using " + restored->name + ".";
        // afterUndo decides what remains of the kept switch after going back to undo.uid; with no
        // switch kept, there is still none.
        inputSwitch_ = inputSwitch_ ? inputSwitch_->afterUndo(undo.uid) : std::nullopt;
        saveInputSwitch();
    }
    host_.setFixStatus(line(message));
    host_.event("undo", {{"ok", ok}});
    host_.tick();

    // The undone device is read back; its volume goes to the panel when the
    // panel shows it, and to the check result when the result is about it.
    const std::string uid = undo.uid;
    // Runs whether or not the undo worked, so the panel and the check result get the device's real
    // state after a failure too.
    controls_->read(
        uid, [alive = std::weak_ptr<int>(alive_), this, generation = generation_, uid](MicControlIO::Reading reading) {
            if (!alive.lock() || generation_ != generation) return;
            if (host_.controlsUID() == uid) host_.applyReading(reading);
            host_.undoneVolume(uid, reading.volume);
        });
}

FixStatus FixController::shown(const FixStatus& status) const {
    FixStatus out = status;
    // Example: with a pending undo, but while a check runs, canUndo is false.
    out.canUndo = host_.pendingUndo().has_value() && !status.applying && !host_.checkRunning();
    return out;
}

void FixController::offerSwitchBack() {
    const double now = host_.now();
    const auto apps = host_.callApps();
    // Updated on every tick with a call application, even while no switch is kept.
    if (!apps.empty()) lastInputUse_ = now;
    if (!inputSwitch_) return;

    const AudioWorld& w = host_.world();
    std::set<std::string> connected;
    for (const auto& input : w.inputs) connected.insert(input.uid);
    // An offer to go back to a device that is gone is withdrawn at once, even
    // while a check runs; it may come back once the device does.
    if (const auto& status = host_.fixStatus();
        status && status->offer && !connected.contains(inputSwitch_->previousUID)) {
        offeredAt_.reset();
        withdrawOffer();
        return;
    }
    // No new offer while a check runs or while a fix or undo is under way.
    if (host_.checkRunning()) return;
    if (const auto& status = host_.fixStatus(); status && status->applying) return;
    if (inputSwitch_->isAbandoned(w.defaultInputUID)) {
        policyLog().info("the input was changed by hand; no offer to switch back");
        // Forgets the switch entirely, together with any offered input undo.
        clearInputSwitch();
        return;
    }
    // The offer sets a pending undo itself, so once made, later ticks stop here until that undo is
    // used or cleared.
    if (host_.pendingUndo()) return;
    if (!inputSwitch_->shouldOffer(w.defaultInputUID, connected, !apps.empty(), switchedAt_, offeredAt_, lastInputUse_,
                                   now))
        return;

    const auto previous = host_.facts(inputSwitch_->previousUID);
    const auto switched = host_.facts(inputSwitch_->switchedUID);
    // The offer is an ordinary input undo to previousUID, so taking it goes through undo().
    offeredAt_ = now;
    host_.setPendingUndo(FixOutcome::Undo::input(inputSwitch_->previousUID));
    host_.setFixStatus(line("Your input is still " + (switched ? switched->name : std::string("the new mic")) + ".",
                            "Use " + (previous ? previous->name : std::string("the previous mic"))));
    host_.event("offer", {{"uid", inputSwitch_->previousUID}});
}

void FixController::keepInput() {
    policyLog().info("the user kept the switched input");
    clearInputSwitch();
}

// The cleared switch is saved as none, so a later run does not offer it either.
void FixController::clearInputSwitch() {
    inputSwitch_.reset();
    saveInputSwitch();
    switchedAt_.reset();
    offeredAt_.reset();
    if (const auto& undo = host_.pendingUndo(); undo && undo->kind == FixOutcome::Undo::Kind::input)
        host_.setPendingUndo(std::nullopt);
    withdrawOffer();
}

// Only a shown offer is taken down; any other fix line and its undo stay.
void FixController::withdrawOffer() const {
    const auto& status = host_.fixStatus();
    if (!status || !status->offer) return;
    if (const auto& undo = host_.pendingUndo(); undo && undo->kind == FixOutcome::Undo::Kind::input)
        host_.setPendingUndo(std::nullopt);
    host_.setFixStatus(std::nullopt);
}

void FixController::dropFinishedFixLine() const {
    // A fix under way, and an offer to switch back, still say what holds now.
    const auto& status = host_.fixStatus();
    if (!status || status->applying || status->offer) return;
    host_.setFixStatus(std::nullopt);
}

// Called after each change of inputSwitch_, so the saved settings always match it.
void FixController::saveInputSwitch() { host_.saveInputSwitch(inputSwitch_); }

} // namespace talvane
