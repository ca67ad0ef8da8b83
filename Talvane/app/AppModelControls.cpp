// The input volume and mute state of the shown microphone: kept in step through
// the mic-controls reader, reported to the engine when the gain really moved.

#include "Talvane/app/AppModel.hpp"
#include "core/history/Words.hpp"

#include <cmath>

namespace talvane {

void AppModel::refreshMicControls() {
    const auto uid = controlsUID();
    std::weak_ptr<AppModel> weak = weak_from_this();
    MicControlIO::Deliver deliver = [weak, uid](MicControlIO::Reading reading, bool settled) {
        auto model = weak.lock();
        if (!model || model->controlsUID() != uid) return;
        // A reading taken while a volume write was asked for says nothing
        // about the volume: keep the one the user is setting.
        model->applyReading(reading, settled);
    };
    if ((panelVisible.peek() || engine_) && uid) {
        micControls->follow(uid, std::move(deliver));
        return;
    }
    // With nothing to show the values go; with a mic shown but nobody looking
    // the last values stay.
    if (!uid) applyReading(MicControlIO::Reading{}, true);
    micControls->follow(std::nullopt, std::move(deliver));
}

void AppModel::applyReading(const MicControlIO::Reading& reading, bool applyVolume) {
    if (applyVolume && reading.volume != inputVolume.peek()) storeInputVolume(reading.volume);
    if (reading.muted != inputMuted.peek()) storeInputMuted(reading.muted);
}

void AppModel::storeInputVolume(std::optional<float> volume) {
    if (!inputVolume.set(volume)) return;
    inputGainChanged();
    restartCheckOnVolume();
}

void AppModel::storeInputMuted(std::optional<bool> muted) {
    if (!inputMuted.set(muted)) return;
    inputGainChanged();
    restartCheckOnVolume();
}

void AppModel::inputGainChanged() {
    if (!engine_) return;
    const std::optional<std::string> engineUID = engineFacts_ ? std::optional(engineFacts_->uid) : std::nullopt;
    if (controlsUID() != engineUID) return;

    const MicControlIO::Reading current{inputVolume.peek(), inputMuted.peek()};
    const MicControlIO::Reading reference = engineGain.value_or(current);
    const bool volumeMoved =
        current.volume && reference.volume && std::fabs(*current.volume - *reference.volume) >= gainStep;
    const bool muteFlipped = current.muted && reference.muted && *current.muted != *reference.muted;
    if (volumeMoved || muteFlipped) {
        engine_->gainChanged();
        report.event("gain", {{"input", current.volume ? percent(*current.volume) : "none"},
                              {"muted", current.muted ? nlohmann::json(*current.muted) : nlohmann::json(nullptr)}});
        engineGain = current;
        return;
    }
    // Small drifts add up from the value last reported until they count.
    engineGain = MicControlIO::Reading{reference.volume ? reference.volume : current.volume,
                                       reference.muted ? reference.muted : current.muted};
}

void AppModel::muteWritten(std::optional<bool> muted, const std::string& uid) {
    const auto shown = controlsUID();
    if (!shown || *shown != uid) return;
    storeInputMuted(muted);
    tick();
}

} // namespace talvane
