/*
 * Keeps the host's shown input volume and mute in step with the shown microphone. refresh has the
 * reader follow that mic while someone watches, and readings pass through applyReading into the
 * store methods. A stored change goes on to inputGainChanged and the host's gainMoved.
 * inputGainChanged tells the engine only of a volume move of at least gainStep, or of a mute flip,
 * measured from engineGain_.
 */
#include "Talvane/fixes/InputControls.hpp"

#include "core/history/Words.hpp"

#include <cmath>

namespace talvane {

InputControls::InputControls(Host host, std::shared_ptr<MicControlIO> io)
    : host_(std::move(host)), io_(std::move(io)) {}

void InputControls::refresh() {
    const auto uid = host_.controlsUID();
    MicControlIO::Deliver deliver = [alive = std::weak_ptr<int>(alive_), this, uid](MicControlIO::Reading reading,
                                                                                    bool settled) {
        // A reading for a mic that is no longer shown is dropped.
        if (!alive.lock() || host_.controlsUID() != uid) return;
        // A reading taken while a volume write was asked for says nothing
        // about the volume: keep the one the user is setting.
        applyReading(reading, settled);
    };
    if (host_.watched() && uid) {
        io_->follow(uid, std::move(deliver));
        return;
    }
    // With nothing to show the values go; with a mic shown but nobody looking
    // the last values stay.
    if (!uid) applyReading(MicControlIO::Reading{}, true);
    // The reader is handed no microphone when nobody watches or nothing is shown.
    io_->follow(std::nullopt, std::move(deliver));
}

void InputControls::applyReading(const MicControlIO::Reading& reading, bool applyVolume) {
    // Values equal to the shown ones are not stored, so an unchanged reading triggers nothing.
    if (applyVolume && reading.volume != host_.inputVolume()) storeInputVolume(reading.volume);
    if (reading.muted != host_.inputMuted()) storeInputMuted(reading.muted);
}

void InputControls::storeInputVolume(std::optional<float> volume) {
    // A store that reports no change stops here: no engine report and no gainMoved.
    if (!host_.storeVolume(volume)) return;
    inputGainChanged();
    host_.gainMoved();
}

void InputControls::storeInputMuted(std::optional<bool> muted) {
    if (!host_.storeMuted(muted)) return;
    inputGainChanged();
    host_.gainMoved();
}

void InputControls::inputGainChanged() {
    auto* engine = host_.engine();
    if (!engine) return;
    // The engine is told only about the microphone it was started on.
    if (host_.controlsUID() != host_.engineUID()) return;

    const MicControlIO::Reading current{host_.inputVolume(), host_.inputMuted()};
    // With nothing reported yet, the current values are the reference, so the first call never
    // reports.
    const MicControlIO::Reading reference = engineGain_.value_or(current);
    // Example: reference 0.50, then 0.505 moves 0.005 and is not reported; 0.512 moves 0.012 ≥
    // gainStep, is reported, and becomes the reference.
    const bool volumeMoved =
        current.volume && reference.volume && std::fabs(*current.volume - *reference.volume) >= gainStep;
    const bool muteFlipped = current.muted && reference.muted && *current.muted != *reference.muted;
    if (volumeMoved || muteFlipped) {
        engine->gainChanged();
        host_.event("gain", {{"input", current.volume ? percent(*current.volume) : "none"},
                             {"muted", current.muted ? nlohmann::json(*current.muted) : nlohmann::json(nullptr)}});
        engineGain_ = current;
        return;
    }
    // Small drifts add up from the value last reported until they count.
    engineGain_ = MicControlIO::Reading{reference.volume ? reference.volume : current.volume,
                                        reference.muted ? reference.muted : current.muted};
}

void InputControls::muteWritten(std::optional<bool> muted, const std::string& uid) {
    const auto shown = host_.controlsUID();
    // A write to a mic that is no longer shown changes nothing.
    if (!shown || *shown != uid) return;
    storeInputMuted(muted);
    host_.tick();
}

} // namespace talvane
