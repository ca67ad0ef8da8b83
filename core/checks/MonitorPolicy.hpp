#pragma once

#include "core/checks/DeviceChoice.hpp"
#include "core/checks/InputUser.hpp"
#include "core/checks/MonitorTarget.hpp"
#include "platform/identity/Identity.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// Decides, once per model tick, which microphone to listen to and whether a
// call is on. Pure logic on values: every time it uses is passed in as
// monotonic seconds.
class MonitorPolicy {
public:
    // How long a call target outlives the last call application.
    static constexpr double idleGrace = 1.5;
    // How long a call application must have taken input before its call is settled.
    static constexpr double settleSeconds = 3;
    // Marks the program's own processes (by their app family).
    static constexpr std::string_view appBundleID = bundleIdentifier;

    // The policy's input, built fresh on each tick.
    struct World {
        std::vector<InputUser> users;
        DeviceChoice choice;
        std::set<std::string> connectedUIDs;
        std::optional<std::string> defaultInputUID;
        std::optional<std::string> defaultOutputUID;
        bool checkRunning = false;
        bool listenAlways = false;

        // The chosen device's UID when it is connected; none for automatic or
        // a chosen device that is not connected.
        std::optional<std::string> effectiveChoice() const;
        // A device is chosen and it is not connected.
        bool choiceIsMissing() const;
    };

    explicit MonitorPolicy(std::int32_t ownPID) : ownPID_(ownPID) {}

    // The call applications among the users: not this process, not of this
    // program's app family, and using at least one device; order kept.
    static std::vector<InputUser> callers(const std::vector<InputUser>& users, std::int32_t ownPID);
    // Which of a call application's devices counts as its microphone when the
    // user made no effective choice.
    static std::optional<std::string> callInput(const std::vector<std::string>& deviceUIDs, const World& world);

    // The decision of one tick; `now` never decreases between calls.
    std::optional<MonitorTarget> update(const World& world, double now);

    std::int32_t ownPID() const { return ownPID_; }

private:
    std::int32_t ownPID_;
    std::map<std::int32_t, double> firstSeen_;
    std::optional<MonitorTarget> current_;
    std::optional<double> lastUserSeen_;
};

} // namespace talvane
