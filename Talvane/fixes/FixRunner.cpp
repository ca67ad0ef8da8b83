/*
 * Carries out fixes and undos off the main thread: run and undo post the device work to queue_ and
 * send the result to mainQueue_. carryOut starts each fix from a failure outcome and fills it in
 * only once the device change is confirmed; carryOutUndo returns whether the undo took. Both input
 * switches, forward and back, end in waitForDefaultInput. That function polls with the injected
 * sleep until the new default input has stayed present and alive for settleSeconds, or
 * giveUpSeconds pass.
 */
#include "Talvane/fixes/FixRunner.hpp"

#include "capture/AudioDevices.hpp"
#include "capture/AudioError.hpp"
#include "core/history/Words.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace talvane {

namespace {
const Logger& policyLog() {
    static const Logger log("policy");
    return log;
}

// Blocks the calling thread, which is queue_'s thread when reached through waitForDefaultInput.
void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
} // namespace

// A null mainQueue falls back to MainQueue::shared() and a null sleep to a real sleep, so tests
// can supply their own.
FixRunner::FixRunner(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue, Sleep sleep)
    : queue_(std::move(queue)),
      mainQueue_(mainQueue ? std::move(mainQueue) : MainQueue::shared()),
      sleep_(sleep ? std::move(sleep) : Sleep(sleepFor)) {}

void FixRunner::run(const Fix& fix, const DeviceFacts& device, std::function<void(FixOutcome)> completion) {
    // Held weakly: if the runner is released before the queue reaches the job, the job returns and
    // the completion never runs.
    std::weak_ptr<const FixRunner> weak = weak_from_this();
    queue_->async([weak, fix, device, completion = std::move(completion), main = mainQueue_]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto outcome = self->carryOut(fix, device);
        main->async([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
    });
}

void FixRunner::undo(const FixOutcome::Undo& undo, std::function<void(bool)> completion) {
    std::weak_ptr<const FixRunner> weak = weak_from_this();
    queue_->async([weak, undo, completion = std::move(completion), main = mainQueue_]() mutable {
        auto self = weak.lock();
        if (!self) return;
        const bool ok = self->carryOutUndo(undo);
        main->async([completion = std::move(completion), ok] { completion(ok); });
    });
}

FixOutcome FixRunner::carryOut(const Fix& fix, const DeviceFacts& device) const {
    // This failure outcome stands for every early break: an AudioError, a device not found, or a
    // mute that did not take.
    FixOutcome outcome{
        .ok = false,
        .message = "Couldn't change " + device.name + ". Use its own control.",
        .undo = std::nullopt,
        .inputSwitch = std::nullopt,
        .volumeAfter = std::nullopt,
    };
    switch (fix.kind) {
        case Fix::Kind::volume:
            try {
                // The undo restores `before`, and `after` is kept as volumeAfter for the later
                // drift check against call applications.
                const auto [before, after] = AudioDevices::stepInputVolume(device.uid, fix.up);
                outcome.ok = true;
                outcome.message = std::string(fix.up ? "Raised" : "Lowered") + " " + device.name + "'s input from " +
                                  percent(before) + " to " + percent(after) + ".";
                outcome.undo = FixOutcome::Undo::volume(device.uid, before);
                outcome.volumeAfter = after;
            } catch (const AudioError&) {}
            break;
        case Fix::Kind::useInput: {
            // Read before switching, so the switch can be taken back.
            const auto previous = AudioDevices::defaultInputUID();
            bool switched = false;
            try {
                AudioDevices::setDefaultInput(fix.uid);
                // A switch counts only when waitForDefaultInput confirms it; a setDefaultInput
                // that returns normally is not enough.
                switched = waitForDefaultInput(fix.uid);
            } catch (const AudioError&) {}
            if (!switched) {
                outcome.message = "Couldn't switch to " + fix.name + ". Pick it in Sound Settings.";
                break;
            }
            outcome.ok = true;
            outcome.message = "Using " + fix.name + ".";
            // Example: if the target already was the default input, the fix reports "Using" it but
            // leaves no undo and no switch to offer back.
            if (previous && *previous != fix.uid) {
                outcome.undo = FixOutcome::Undo::input(*previous);
                outcome.inputSwitch = InputSwitch{*previous, fix.uid};
            }
            policyLog().info("fix useInput " + fix.uid + " ok");
            break;
        }
        case Fix::Kind::unmute: {
            const auto found = AudioDevices::device(device.uid);
            if (!found) break;
            try {
                AudioDevices::setInputMuted(*found, false, /*alsoOutput=*/false);
            } catch (const AudioError&) {
                break;
            }
            // Read back after the write; a device still muted counts as a failure.
            if (AudioDevices::isInputMuted(*found)) break;
            outcome.ok = true;
            outcome.message = "Unmuted " + device.name + ".";
            outcome.undo = FixOutcome::Undo::mute(device.uid);
            break;
        }
        case Fix::Kind::openPrivacySettings:
        case Fix::Kind::openSoundSettings:
            // Opening settings is the caller's; nothing to do on the device.
            outcome.ok = true;
            // Empty message, because the caller opens the settings and never runs these through
            // the runner.
            outcome.message.clear();
            break;
    }
    return outcome;
}

// Any AudioError from any kind of undo ends in false.
bool FixRunner::carryOutUndo(const FixOutcome::Undo& undo) const {
    try {
        switch (undo.kind) {
            case FixOutcome::Undo::Kind::mute: {
                const auto found = AudioDevices::device(undo.uid);
                if (!found) return false;
                AudioDevices::setInputMuted(*found, true, /*alsoOutput=*/false);
                return true;
            }
            case FixOutcome::Undo::Kind::volume:
                // A volume undo succeeds once the write returns without an AudioError; it is not
                // read back.
                AudioDevices::setInputVolume(undo.uid, undo.to);
                return true;
            case FixOutcome::Undo::Kind::input:
                AudioDevices::setDefaultInput(undo.uid);
                return waitForDefaultInput(undo.uid);
        }
    } catch (const AudioError&) {}
    return false;
}

bool FixRunner::waitForDefaultInput(const std::string& uid) const {
    // The monotonic clock: a wall-clock jump must neither cut the wait short
    // nor stretch it.
    const auto& clock = queue_->clock();
    const double start = clock->now();
    // When the target was first seen good in the current run of good
    // sightings; NaN while there is none.
    double goodSince = std::numeric_limits<double>::quiet_NaN();
    while (clock->now() - start < giveUpSeconds) {
        const double now = clock->now();
        bool good = false;
        if (AudioDevices::defaultInputUID() == uid) {
            // Good means the default input is `uid` and its device is found with facts saying it
            // is alive.
            if (const auto device = AudioDevices::device(uid)) {
                const auto facts = AudioDevices::facts(*device);
                good = facts && facts->alive;
            }
        }
        if (good) {
            if (std::isnan(goodSince)) goodSince = now;
            // Example: first good at 1.0 s, it returns on a good poll at 1.5 s or later; one bad
            // poll in between restarts the count, and a target good only from 2.6 s cannot settle
            // before the 3.0 s limit.
            if (now - goodSince >= settleSeconds) return true;
        } else {
            goodSince = std::numeric_limits<double>::quiet_NaN();
        }
        // Sleeps after every poll, so a poll comes about every pollSeconds plus the time the poll
        // itself takes.
        sleep_(pollSeconds);
    }
    return false;
}

} // namespace talvane
