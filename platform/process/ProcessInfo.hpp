#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the system tells about a process by its pid.
namespace talvane::ProcessInfo {

// The executable's path (/proc/PID/exe); none when the process is gone, not
// ours to inspect, or the pid is not positive.
std::optional<std::string> executablePath(std::int32_t pid);
// The short command name (/proc/PID/comm), without the trailing newline; none
// when it cannot be read or is empty.
std::optional<std::string> shortName(std::int32_t pid);

} // namespace talvane::ProcessInfo
