/*
 * Keeps notes about the current call, updated each time track() sees a new world. It records when
 * the call started and notices when the followed microphone stops being alive or disappears. It
 * also compares the microphone of the last check with the ones the call application reads.
 * follow() sets which microphone cut-out detection watches, and expireCutOut() clears a cut-out
 * note that names a replacement microphone once the note is older than cutOutExpirySeconds. Every
 * outside value comes through the hooks.
 */
#include "Talvane/app/CallTracker.hpp"

#include "core/checks/CallMicCheck.hpp"

#include <utility>

namespace talvane {

CallTracker::CallTracker(Hooks hooks) : hooks_(std::move(hooks)) {}

void CallTracker::track() {
    const auto calls = hooks_.callApps();
    // With no call, all notes are cleared. callOver and the refresh run only when a call had been
    // seen, so an idle world triggers neither.
    if (calls.empty()) {
        const bool ended = callStartedAt_.has_value();
        if (ended) hooks_.callOver();
        callDevice_.reset();
        cutOut_.reset();
        cutOutAt_.reset();
        callMic_.reset();
        callStartedAt_.reset();
        // The check result may play and compare again.
        if (ended) hooks_.refreshCheckResult();
        return;
    }
    const InputUser& user = calls.front();
    const double now = hooks_.now();
    // The start time is set once per call and is kept on later calls to track().
    if (!callStartedAt_) callStartedAt_ = now;

    hooks_.stopPlayback();
    hooks_.refreshCheckResult();

    if (callDevice_) {
        const auto current = hooks_.facts(callDevice_->uid);
        if (current && current->alive) {
            cutOut_.reset();
        } else if (current) {
            cutOut_ = CutOut{*callDevice_, CutOut::Reason::notAlive, user.name, std::nullopt};
        } else {
            std::optional<std::string> nowUsing;
            for (const auto& uid : user.deviceUIDs) {
                const auto mic = hooks_.resolveMic(uid);
                if (!mic) continue;
                if (auto connected = hooks_.facts(*mic)) {
                    nowUsing = connected->name;
                    break;
                }
            }
            cutOut_ = CutOut{*callDevice_, CutOut::Reason::vanished, user.name, nowUsing};
        }
        // cutOutAt_ keeps the time the note was first raised. For example, raised at 100 s and
        // still cut out at 110 s, it stays 100, so the note expires after 120 s.
        if (!cutOut_)
            cutOutAt_.reset();
        else if (!cutOutAt_)
            cutOutAt_ = now;
    }

    // The mismatch is worked out again on every call, so a stale one never survives a new world.
    callMic_.reset();
    const auto& lastOutcome = hooks_.lastOutcome();
    if (!lastOutcome) return;
    const auto mismatch = CallMicCheck::mismatch(lastOutcome->device.uid, lastOutcome->endedAt, *callStartedAt_, calls,
                                                 hooks_.resolveMic);
    if (!mismatch) return;
    const auto used = hooks_.facts(mismatch->uid);
    callMic_ =
        CallMicMismatch{mismatch->user.name, used ? used->name : std::string("another mic"), lastOutcome->device};
}

void CallTracker::expireCutOut() {
    // Only a note that names the microphone now in use can expire. A plain dropout stays until the
    // microphone returns or the call ends.
    if (!cutOut_ || !cutOut_->nowUsing || !cutOutAt_) return;
    // The call has moved to another microphone: the note has said its piece.
    if (hooks_.now() - *cutOutAt_ > cutOutExpirySeconds) {
        cutOut_.reset();
        cutOutAt_.reset();
        callDevice_.reset();
    }
}

void CallTracker::follow(const std::optional<DeviceFacts>& device) {
    // While a cut-out note stands, the call's microphone stays fixed, so the note keeps naming the
    // one that dropped out.
    if (!cutOut_) callDevice_ = device;
}

} // namespace talvane
