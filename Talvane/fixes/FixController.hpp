#pragma once

#include "Talvane/fixes/FixRunner.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "Talvane/fixes/MicControlIO.hpp"
#include "capture/AudioWorld.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/InputSwitch.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// One-click fixes: the fix line, undo, the re-check after a fix from a check
// result, the look at the call application afterwards, and the offer to switch
// back to the input the user had before. The fix line and the undo it offers
// are the host's to show; everything else is kept here.
class FixController {
public:
    // How long after a fix the call application is looked at again.
    static constexpr double callAppLookSeconds = 3.0;
    // A volume that moves further than this after a volume fix was moved by
    // someone else.
    static constexpr float volumeDrift = 0.02f;

    // What fixes ask of the application around them, all on the main thread.
    struct Host {
        std::function<double()> now;
        // Opens the desktop's sound settings: none when it did, else why not.
        std::function<std::optional<std::string>()> openSoundSettings;
        // Tells the user of a failed action (message, informative text).
        std::function<void(const std::string&, const std::string&)> alert;
        // The microphone of the shown check result, and the one monitored now.
        std::function<std::optional<DeviceFacts>()> checkedDevice;
        std::function<std::optional<DeviceFacts>()> monitored;
        // The shown check result's outcome, compared with the check a fix starts.
        std::function<std::optional<CheckOutcome>()> checkOutcome;
        // Starts a check on `uid` that is compared with `before` when it ends; false when refused.
        std::function<bool(const std::string& uid, std::optional<CheckOutcome> before)> recheck;
        // The running check's progress is published again, with the fix line's note.
        std::function<void()> checkPhaseChanged;
        std::function<bool()> checkRunning;
        // The shown fix line and the undo it offers.
        std::function<const std::optional<FixStatus>&()> fixStatus;
        std::function<void(std::optional<FixStatus>)> setFixStatus;
        std::function<const std::optional<FixOutcome::Undo>&()> pendingUndo;
        std::function<void(std::optional<FixOutcome::Undo>)> setPendingUndo;
        std::function<const AudioWorld&()> world;
        std::function<std::optional<DeviceFacts>(const std::string& uid)> facts;
        std::function<std::vector<InputUser>()> callApps;
        std::function<std::optional<std::string>(const std::string& device)> resolveMic;
        // The microphone whose controls are shown, and a reading of them to show.
        std::function<std::optional<std::string>()> controlsUID;
        std::function<void(const MicControlIO::Reading&)> applyReading;
        // An undone device's volume, read back, for a check result about it.
        std::function<void(const std::string& uid, std::optional<float> volume)> undoneVolume;
        std::function<void(const std::optional<InputSwitch>&)> saveInputSwitch;
        std::function<void(const std::string& event, nlohmann::json fields)> event;
        std::function<void()> tick;
    };

    // `saved`: the switch the settings kept from an earlier run.
    FixController(Host host, std::optional<InputSwitch> saved, std::shared_ptr<FixRunner> runner,
                  std::shared_ptr<MicControlIO> controls, std::shared_ptr<MainQueue> main);
    FixController(const FixController&) = delete;
    FixController& operator=(const FixController&) = delete;

    void apply(const Fix& fix, bool fromCheck);
    void undo();
    // Keeps the switched input and forgets the switch.
    void keepInput();
    // At each tick: notes a call's use of the input, withdraws an offer whose
    // device is gone, and offers to switch back when the time has come.
    void offerSwitchBack();
    // Removes a fix line that has said its piece, once something new takes
    // its place on screen; the undo stays in the status menu.
    void dropFinishedFixLine() const;
    // Takes back an offer to switch back, with its undo; other fix lines stay.
    void withdrawOffer() const;
    // The status with canUndo worked out for display.
    FixStatus shown(const FixStatus& status) const;

    // Bumped by every fix and undo: their later steps do nothing once it moved.
    std::int64_t generation() const { return generation_; }
    // Holds the engine off while a default-input switch is carried out.
    bool engineSuspended() const { return engineSuspended_; }
    // The default-input switch that may be offered back.
    const std::optional<InputSwitch>& inputSwitch() const { return inputSwitch_; }

    // For a test that starts from a switch made earlier in the same run.
    void setInputSwitchForTesting(std::optional<InputSwitch> change) { inputSwitch_ = std::move(change); }

private:
    void run(const Fix& fix, const DeviceFacts& device, bool fromCheck);
    void finished(const Fix& fix, const FixOutcome& outcome, const std::string& uid, bool fromCheck);
    void afterRead(const Fix& fix, const std::string& uid, bool fromCheck, std::optional<float> volumeAfter);
    void lookAtCallApps(const Fix& fix, const std::string& uid, std::optional<float> volumeAfter);
    void carryOutUndo(const FixOutcome::Undo& undo);
    void undoFinished(const FixOutcome::Undo& undo, bool ok);
    void clearInputSwitch();
    void saveInputSwitch();

    Host host_;
    std::shared_ptr<FixRunner> runner_;
    std::shared_ptr<MicControlIO> controls_;
    std::shared_ptr<MainQueue> main_;
    std::int64_t generation_ = 0;
    bool engineSuspended_ = false;
    std::optional<InputSwitch> inputSwitch_;
    std::optional<double> switchedAt_;
    std::optional<double> offeredAt_;
    std::optional<double> lastInputUse_;
    // Every callback handed out holds this weakly and does nothing once it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace talvane
