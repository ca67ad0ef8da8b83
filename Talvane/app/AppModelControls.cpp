// The input volume and mute state of the shown microphone: the controls'
// host, and the model's own names for their operations.

#include "Talvane/app/AppModel.hpp"

namespace talvane {

InputControls::Host AppModel::controlsHost() {
    // The controls are the model's own member: they never outlive `this`.
    return {
        .controlsUID = [this] { return controlsUID(); },
        .watched = [this] { return panelVisible.peek() || engine_ != nullptr; },
        .inputVolume = [this] { return inputVolume.peek(); },
        .inputMuted = [this] { return inputMuted.peek(); },
        .storeVolume = [this](std::optional<float> volume) { return inputVolume.set(volume); },
        .storeMuted = [this](std::optional<bool> muted) { return inputMuted.set(muted); },
        .gainMoved = [this] { check_.volumeChanged(); },
        .engine = [this] { return engine_.get(); },
        .engineUID = [this]() -> std::optional<std::string> {
            if (engineFacts_) return engineFacts_->uid;
            return std::nullopt;
        },
        .event = [this](const std::string& event, nlohmann::json fields) { report.event(event, std::move(fields)); },
        .tick = [this] { tick(); },
    };
}

void AppModel::applyReading(const MicControlIO::Reading& reading, bool applyVolume) {
    controls_.applyReading(reading, applyVolume);
}

void AppModel::storeInputVolume(std::optional<float> volume) { controls_.storeInputVolume(volume); }

void AppModel::storeInputMuted(std::optional<bool> muted) { controls_.storeInputMuted(muted); }

void AppModel::muteWritten(std::optional<bool> muted, const std::string& uid) { controls_.muteWritten(muted, uid); }

} // namespace talvane
