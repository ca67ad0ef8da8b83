#pragma once

#include <functional>
#include <optional>
#include <string>

namespace talvane {

// The user's microphone choice: one device by its UID, or automatic (follow
// the system's default input and the call applications).
struct DeviceChoice {
    // The chosen device's UID; none for automatic.
    std::optional<std::string> uid;

    static DeviceChoice device(std::string uid) { return DeviceChoice{std::move(uid)}; }
    static DeviceChoice automatic() { return DeviceChoice{}; }
    bool isAutomatic() const { return !uid.has_value(); }

    bool operator==(const DeviceChoice&) const = default;
};

} // namespace talvane

template <>
struct std::hash<talvane::DeviceChoice> {
    std::size_t operator()(const talvane::DeviceChoice& choice) const noexcept {
        return choice.uid ? std::hash<std::string>{}(*choice.uid) : 0x9e3779b97f4a7c15ull;
    }
};
