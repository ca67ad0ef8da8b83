#pragma once

#include "core/diagnosis/DeviceFacts.hpp"

#include <string>

namespace talvane {

// A one-click remedy and the text of its button.
struct Fix {
    // Declaration order is the order remedies are listed in.
    enum class Kind {
        volume,              // one step of the device's input volume, up or down
        useInput,            // make another device the default input
        openPrivacySettings, // the microphone privacy settings
        unmute,              // unmute the input device
        openSoundSettings,   // the sound input settings
    };

    Kind kind = Kind::openSoundSettings;
    bool up = false;  // volume only: raise (true) or lower
    std::string uid;  // useInput only
    std::string name; // useInput only

    static Fix volume(bool up) { return Fix{Kind::volume, up, {}, {}}; }
    static Fix useInput(std::string uid, std::string name) {
        return Fix{Kind::useInput, false, std::move(uid), std::move(name)};
    }
    static Fix use(const DeviceFacts& device) { return useInput(device.uid, device.name); }
    static Fix openPrivacySettings() { return Fix{Kind::openPrivacySettings, false, {}, {}}; }
    static Fix unmute() { return Fix{Kind::unmute, false, {}, {}}; }
    static Fix openSoundSettings() { return Fix{Kind::openSoundSettings, false, {}, {}}; }

    // The button text.
    std::string label() const;
    // The fix changes the device itself, so the verdict is worth judging again
    // afterwards; opening settings changes nothing by itself.
    bool rechecks() const;

    bool operator==(const Fix&) const = default;
};

} // namespace talvane
