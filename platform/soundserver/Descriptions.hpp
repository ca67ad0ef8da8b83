#pragma once

#include "platform/soundserver/Codes.hpp"

#include <string>
#include <vector>

namespace talvane::hal {

// What a process tap captures: the output of `processes`, or with `exclusive`
// the output of every process except them (a global tap).
struct TapDescription {
    enum class MuteBehavior { unmuted, muted, mutedWhenTapped };

    std::vector<ObjectID> processes{};
    bool exclusive = false;
    bool mono = true;   // mixed down to one channel
    std::string uuid{}; // upper-case 8-4-4-4-12; an aggregate names the tap by it
    bool isPrivate = true;
    MuteBehavior muteBehavior = MuteBehavior::unmuted; // unmuted: the tapped audio still plays

    bool operator==(const TapDescription&) const = default;
};

// A private aggregate device around taps and sub-devices.
struct AggregateDescription {
    struct SubDevice {
        std::string uid{};
        bool operator==(const SubDevice&) const = default;
    };
    struct SubTap {
        std::string uid{}; // the tap's uuid
        bool driftCompensation = true;
        bool operator==(const SubTap&) const = default;
    };

    std::string name{};
    std::string uid{};
    std::string mainSubDevice{}; // UID of the clock source
    bool isPrivate = true;
    bool isStacked = false;
    bool tapAutoStart = true;
    std::vector<SubDevice> subDevices{};
    std::vector<SubTap> taps{};

    bool operator==(const AggregateDescription&) const = default;
};

} // namespace talvane::hal
