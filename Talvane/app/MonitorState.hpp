#pragma once

#include <optional>
#include <string>

namespace talvane {

// What the model listens to. `device` is the monitored device's display name,
// `app` the call application's name (absent when listening without a call).
struct MonitorState {
    enum class Kind { idle, listening, checking, noAccess };

    Kind kind = Kind::idle;
    std::string device;
    std::optional<std::string> app;

    static MonitorState idle() { return {}; }
    static MonitorState noAccess() { return {Kind::noAccess, {}, std::nullopt}; }
    static MonitorState listening(std::string device, std::optional<std::string> app) {
        return {Kind::listening, std::move(device), std::move(app)};
    }
    static MonitorState checking(std::string device) { return {Kind::checking, std::move(device), std::nullopt}; }

    bool isActive() const { return kind == Kind::listening || kind == Kind::checking; }
    // "idle", "noAccess", "listening(device: …, app: …)", "checking(device: …)".
    std::string description() const;

    bool operator==(const MonitorState&) const = default;
};

} // namespace talvane
