// The notes the model keeps about a call: when it started, whether the
// microphone it was listened on dropped out, and whether the call application
// uses another microphone than the one checked last.

#include "Talvane/app/AppModel.hpp"
#include "core/checks/CallMicCheck.hpp"

namespace talvane {

void AppModel::trackCallState() {
    const auto calls = callApps();
    if (calls.empty()) {
        const bool ended = callStartedAt.has_value();
        if (ended) {
            // The call is over: what it offered goes with it.
            pendingUndo.set(std::nullopt);
            fixing_.withdrawOffer();
        }
        callDevice.reset();
        cutOut.reset();
        cutOutAt.reset();
        callMic.reset();
        callStartedAt.reset();
        // The check result may play and compare again.
        if (ended) refreshCheckResult();
        return;
    }
    const InputUser& user = calls.front();
    const double now = uptime();
    if (!callStartedAt) callStartedAt = now;

    // Nothing plays over a call.
    if (player_->state().playing() && player_->state().key()) {
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    refreshCheckResult();

    if (callDevice) {
        const auto current = facts(callDevice->uid);
        if (current && current->alive) {
            cutOut.reset();
        } else if (current) {
            cutOut = CutOut{*callDevice, CutOut::Reason::notAlive, user.name, std::nullopt};
        } else {
            std::optional<std::string> nowUsing;
            for (const auto& uid : user.deviceUIDs) {
                const auto mic = resolveMic(uid);
                if (!mic) continue;
                if (auto connected = facts(*mic)) {
                    nowUsing = connected->name;
                    break;
                }
            }
            cutOut = CutOut{*callDevice, CutOut::Reason::vanished, user.name, nowUsing};
        }
        if (!cutOut)
            cutOutAt.reset();
        else if (!cutOutAt)
            cutOutAt = now;
    }

    callMic.reset();
    const auto& lastOutcome = check_.lastOutcome();
    if (!lastOutcome) return;
    const auto mismatch = CallMicCheck::mismatch(lastOutcome->device.uid, lastOutcome->endedAt, *callStartedAt, calls,
                                                 [this](const std::string& uid) { return resolveMic(uid); });
    if (!mismatch) return;
    const auto used = facts(mismatch->uid);
    callMic = CallMicMismatch{mismatch->user.name, used ? used->name : std::string("another mic"), lastOutcome->device};
}

void AppModel::expireCutOut() {
    if (!cutOut || !cutOut->nowUsing || !cutOutAt) return;
    // The call has moved to another microphone: the note has said its piece.
    if (uptime() - *cutOutAt > cutOutExpirySeconds) {
        cutOut.reset();
        cutOutAt.reset();
        callDevice.reset();
    }
}

} // namespace talvane
