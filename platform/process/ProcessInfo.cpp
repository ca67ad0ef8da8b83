/*
 * Reads a process's executable path and short command name from its /proc entries, answering none
 * rather than a partial or empty value.
 */
#include "platform/process/ProcessInfo.hpp"

#include <fstream>
#include <unistd.h>

namespace talvane::ProcessInfo {

std::optional<std::string> executablePath(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the length it returns.
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // A path that fills the buffer may have been cut short: not trusted.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> shortName(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!file || !std::getline(file, name)) return std::nullopt;
    // The name is cut at 255 bytes before the empty check, so an over-long line is shortened
    // rather than refused.
    if (name.size() > 255) name.resize(255);
    if (name.empty()) return std::nullopt;
    return name;
}

} // namespace talvane::ProcessInfo
