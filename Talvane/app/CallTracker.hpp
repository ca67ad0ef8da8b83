#pragma once

#include "capture/AudioWorld.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/diagnosis/CallMicMismatch.hpp"
#include "core/diagnosis/CutOut.hpp"
#include "core/diagnosis/DeviceFacts.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// The notes kept about a call: when it started, the microphone it is followed
// on, whether that microphone dropped out, and whether the call application
// uses another microphone than the one checked last. It lives on the main
// thread; what it needs of the rest of the program it asks through its hooks.
class CallTracker {
public:
    // A cut-out note that names the microphone in use now lapses after this.
    static constexpr double cutOutExpirySeconds = 20.0;

    struct Hooks {
        // Uptime in seconds.
        std::function<double()> now;
        // The call applications taking input now, the most recent first.
        std::function<std::vector<InputUser>()> callApps;
        // A connected input by uid.
        std::function<std::optional<DeviceFacts>(const std::string& uid)> facts;
        // The microphone a device a call application reads stands for.
        std::function<std::optional<std::string>(const std::string& uid)> resolveMic;
        // The last plain check, if any.
        std::function<const std::optional<CheckOutcome>&()> lastOutcome;
        // The call is over: what it offered goes with it.
        std::function<void()> callOver;
        // Nothing plays over a call.
        std::function<void()> stopPlayback;
        // The check result may play and compare again, or no longer.
        std::function<void()> refreshCheckResult;
    };

    explicit CallTracker(Hooks hooks);

    // Follows the call applications of a new world.
    void track();
    // Lets a cut-out note lapse once the call has moved to another microphone
    // for long enough.
    void expireCutOut();
    // The microphone monitored for a call: it becomes the call's, unless the
    // call's microphone dropped out.
    void follow(const std::optional<DeviceFacts>& device);

    const std::optional<CutOut>& cutOut() const { return cutOut_; }
    const std::optional<CallMicMismatch>& callMic() const { return callMic_; }
    const std::optional<DeviceFacts>& callDevice() const { return callDevice_; }
    // When the current call was first seen, and when the cut-out note was raised.
    std::optional<double> callStartedAt() const { return callStartedAt_; }
    std::optional<double> cutOutAt() const { return cutOutAt_; }

private:
    Hooks hooks_;
    std::optional<CutOut> cutOut_;
    std::optional<CallMicMismatch> callMic_;
    std::optional<DeviceFacts> callDevice_;
    std::optional<double> callStartedAt_;
    std::optional<double> cutOutAt_;
};

} // namespace talvane
