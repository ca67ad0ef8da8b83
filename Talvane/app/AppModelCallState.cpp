// The model's side of the call notes: what the call tracker asks of it.

#include "Talvane/app/AppModel.hpp"

namespace talvane {

// Builds the call tracker's hooks: they read the time, the world's call applications, device facts
// and the last check outcome through the model, and a call's end drops the pending undo and the
// fix offer.
CallTracker::Hooks AppModel::callHooks() {
    return {
        .now = [this] { return uptime(); },
        .callApps = [this] { return callApps(); },
        .facts = [this](const std::string& uid) { return facts(uid); },
        .resolveMic = [this](const std::string& uid) { return resolveMic(uid); },
        .lastOutcome = [this]() -> const std::optional<CheckOutcome>& { return check_.lastOutcome(); },
        .callOver =
            [this] {
                pendingUndo.set(std::nullopt);
                fixing_.withdrawOffer();
            },
        .stopPlayback =
            [this] {
                // Only a playback with a key is stopped; playing without a key goes on.
                if (player().state().playing() && player().state().key()) recorder_->stopPlayback();
            },
        .refreshCheckResult = [this] { refreshCheckResult(); },
    };
}

} // namespace talvane
