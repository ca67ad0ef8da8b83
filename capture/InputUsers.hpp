#pragma once

#include "core/checks/InputUser.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The processes that are taking audio input right now, with the input devices
// each one uses.
namespace talvane::InputUsers {

// In the order of the system's process list; processes not taking input are
// left out.
std::vector<InputUser> current();

// The name shown for a process, as the desktop names the application: the
// localised Name of the installed desktop entry that runs its executable,
// else the name its audio streams give (`applicationName`), else the
// outermost application bundle in its executable path, else its short name,
// else "pid <pid>"; always valid UTF-8 (broken bytes become U+FFFD).
std::string processName(std::int32_t pid, const std::optional<std::string>& applicationName = std::nullopt);
// The outermost path component ending in ".app", without that ending; none
// when no component does.
std::optional<std::string> bundleNameFromPath(std::string_view path);

} // namespace talvane::InputUsers
