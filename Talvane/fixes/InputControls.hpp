#pragma once

#include "Talvane/engine/AnalysisEngine.hpp"
#include "Talvane/fixes/MicControlIO.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvane {

// The input volume and mute state of the shown microphone: kept in step through
// the mic-controls reader, reported to the engine when the gain really moved.
// The shown values are the host's; the gain last reported is kept here.
class InputControls {
public:
    // A move of the volume, while an engine listens, that tells it and the report.
    static constexpr float gainStep = 0.01f;

    // What the controls ask of the application around them, all on the main thread.
    struct Host {
        // The microphone whose controls are shown; none shows none.
        std::function<std::optional<std::string>()> controlsUID;
        // Someone looks at the values: the panel is open or an engine listens.
        std::function<bool()> watched;
        // The shown values; a store tells whether the value changed.
        std::function<std::optional<float>()> inputVolume;
        std::function<std::optional<bool>()> inputMuted;
        std::function<bool(std::optional<float>)> storeVolume;
        std::function<bool(std::optional<bool>)> storeMuted;
        // A real move of the volume or the mute restarts a running check.
        std::function<void()> gainMoved;
        // The engine listening now (none when none), and the microphone it was started on.
        std::function<AnalysisEngine*()> engine;
        std::function<std::optional<std::string>()> engineUID;
        std::function<void(const std::string& event, nlohmann::json fields)> event;
        std::function<void()> tick;
    };

    InputControls(Host host, std::shared_ptr<MicControlIO> io);
    InputControls(const InputControls&) = delete;
    InputControls& operator=(const InputControls&) = delete;

    // Follows the shown microphone's controls while someone looks.
    void refresh();
    // Stores the reading's values that differ; the volume only with applyVolume.
    void applyReading(const MicControlIO::Reading& reading, bool applyVolume);
    // Store a new shown volume or mute state; a change tells the engine, the
    // report and the running check.
    void storeInputVolume(std::optional<float> volume);
    void storeInputMuted(std::optional<bool> muted);
    // The mute state read back after a mute write to `uid`.
    void muteWritten(std::optional<bool> muted, const std::string& uid);
    // A new engine starts from no reported gain.
    void engineChanged() { engineGain_.reset(); }

    // The volume and mute last reported to the engine.
    const std::optional<MicControlIO::Reading>& engineGain() const { return engineGain_; }

    // For a test that starts from a gain an engine was told earlier.
    void setEngineGainForTesting(std::optional<MicControlIO::Reading> gain) { engineGain_ = gain; }

private:
    void inputGainChanged();

    Host host_;
    std::shared_ptr<MicControlIO> io_;
    std::optional<MicControlIO::Reading> engineGain_;
    // Every callback handed out holds this weakly and does nothing once it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace talvane
