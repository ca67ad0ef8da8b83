// One-click fixes in the model: the fix controller's host, and the model's
// own names for its operations.

#include "Talvane/app/AppModel.hpp"

namespace talvane {

// The host is a set of closures over `this`: each one reads a model value with peek(), stores one
// with set(), or calls a model method, so the fix controller reaches the model only through these
// closures.
FixController::Host AppModel::fixHost() {
    // The controller is the model's own member: it never outlives `this`.
    return {
        .now = [this] { return uptime(); },
        .openSoundSettings = [this] { return openSoundSettings_(); },
        .alert =
            [this](const std::string& message, const std::string& informative) {
                // When no alert handler is set, the message is dropped and the fix carries on.
                if (alert) alert(message, informative);
            },
        .checkedDevice = [this]() -> std::optional<DeviceFacts> {
            // With no check result shown, the controller sees no checked device; the outcome below
            // follows the same rule.
            if (const auto& result = checkResult.peek()) return result->device;
            return std::nullopt;
        },
        .monitored = [this] { return device.peek(); },
        .checkOutcome = [this]() -> std::optional<CheckOutcome> {
            if (const auto& result = checkResult.peek()) return result->outcome;
            return std::nullopt;
        },
        .recheck =
            [this](const std::string& uid, std::optional<CheckOutcome> before) {
                // When the recheck does not start, it reports false and sets up no comparison.
                // Only a check that started is told to compare with the outcome from before the
                // fix.
                if (!startCheck(uid, false)) return false;
                check_.compareWith(std::move(before));
                return true;
            },
        .checkPhaseChanged = [this] { check_.updatePhase(); },
        .checkRunning = [this] { return check_.running().has_value(); },
        .fixStatus = [this]() -> const std::optional<FixStatus>& { return fixStatus.peek(); },
        .setFixStatus = [this](std::optional<FixStatus> status) { fixStatus.set(std::move(status)); },
        .pendingUndo = [this]() -> const std::optional<FixOutcome::Undo>& { return pendingUndo.peek(); },
        .setPendingUndo = [this](std::optional<FixOutcome::Undo> undo) { pendingUndo.set(std::move(undo)); },
        .world = [this]() -> const AudioWorld& { return world.peek(); },
        .facts = [this](const std::string& uid) { return facts(uid); },
        .callApps = [this] { return callApps(); },
        .resolveMic = [this](const std::string& device) { return resolveMic(device); },
        .controlsUID = [this] { return controlsUID(); },
        .applyReading = [this](const MicControlIO::Reading& reading) { applyReading(reading, true); },
        .undoneVolume =
            [this](const std::string& uid, std::optional<float> volume) {
                // Only a shown result for the same uid is changed. The copy taken from peek() gets
                // the undone volume and is stored back through set(), so readers of checkResult
                // see the new value; a result for another microphone keeps its volume.
                if (auto result = checkResult.peek(); result && result->outcome.device.uid == uid) {
                    result->outcome.inputVolume = volume;
                    checkResult.set(std::move(*result));
                }
            },
        .saveInputSwitch = [this](const std::optional<InputSwitch>& change) { settings.saveInputSwitch(change); },
        .event = [this](const std::string& event, nlohmann::json fields) { report.event(event, std::move(fields)); },
        .tick = [this] { tick(); },
    };
}

// Each of the model's names below passes one call to the fix controller, which does its work
// through the host above.
void AppModel::applyFix(const Fix& fix, bool fromCheck) { fixing_.apply(fix, fromCheck); }

void AppModel::undoFix() { fixing_.undo(); }

void AppModel::keepInput() { fixing_.keepInput(); }

// The status is passed through the controller before the panel shows it, so the panel may show
// something other than the stored value.
FixStatus AppModel::shownFixStatus(const FixStatus& status) const { return fixing_.shown(status); }

} // namespace talvane
