#pragma once

#include "core/checks/InputUser.hpp"
#include "core/diagnosis/DeviceFacts.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// One snapshot of the machine's audio as the program needs it.
struct AudioWorld {
    // Maps a device UID to the UID of the real microphone behind it, or none.
    using Resolve = std::function<std::optional<std::string>(const std::string& uid)>;

    std::vector<DeviceFacts> inputs; // every input device
    std::optional<std::string> defaultInputUID;
    std::optional<std::string> defaultOutputUID;
    bool outputIsSpeakers = false; // the default output plays through loudspeakers
    std::vector<InputUser> users;  // the processes taking input
    // For each device UID any user uses: the real microphone behind it;
    // UIDs that resolve to nothing are absent.
    std::map<std::string, std::string> mics;
    // Process-list notifications the watcher has seen; 0 outside a watcher.
    int processListChanges = 0;

    // Reads the world now.
    static AudioWorld read(const Resolve& resolve);

    // The world under its field names: inputs in the device-facts form, users
    // with pid, name, deviceUIDs and bundleID; absent values are left out.
    nlohmann::json toJSON() const;

    bool operator==(const AudioWorld&) const = default;
};

} // namespace talvane
