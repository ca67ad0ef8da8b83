#include "platform/loginitem/LoginItem.hpp"

#include "platform/files/Files.hpp"
#include "platform/files/LineFile.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/process/DesktopEntry.hpp"
#include "platform/process/ProcessInfo.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace talvane {

namespace {

// Characters that make the launcher's word splitting or a shell read an
// argument differently; such an argument goes in double quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quoteArgument(const std::string& argument) {
    std::string word;
    if (argument.empty() || argument.find_first_of(reserved) != std::string::npos) {
        word.push_back('"');
        for (const char c : argument) {
            // Inside quotes only these four keep a meaning, so they are escaped.
            if (c == '"' || c == '`' || c == '$' || c == '\\') word.push_back('\\');
            word.push_back(c);
        }
        word.push_back('"');
    } else {
        word = argument;
    }
    std::string out;
    for (const char c : word) {
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    return out;
}

// Values of string keys have an escape layer of their own, undone before the
// Exec line is split into arguments; a newline could not stand in the file at all.
std::string escapeValue(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Whether the entry's main group switches it off: Hidden=true, or GNOME's
// own switch X-GNOME-Autostart-enabled=false, which its startup settings and
// other desktops' settings write.
bool switchedOff(const std::string& data) {
    const auto entry = DesktopEntry::parse(data);
    return entry.isTrue("Hidden") || entry.value("X-GNOME-Autostart-enabled") == "false";
}

} // namespace

std::string LoginItem::filePath() {
    return Files::configHome() + "/autostart/" + std::string(bundleIdentifier) + ".desktop";
}

bool LoginItem::enabled() {
    const auto file = LineFile::read(filePath());
    if (!file.exists) return false;
    // An entry we cannot read still starts the program at login as far as we know.
    return !file.readable || !switchedOff(file.data);
}

std::optional<std::string> LoginItem::enable(const std::vector<std::string>& command) {
    if (command.empty() || command.front().empty()) return std::string("The program's location is not known.");
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        std::string(programName) +
                        "\n"
                        "Exec=" +
                        escapeValue(execValue(command)) +
                        "\n"
                        "Terminal=false\n";
    return LineFile::replace(filePath(), entry);
}

std::optional<std::string> LoginItem::disable() {
    if (::unlink(filePath().c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return std::string(std::strerror(errno));
}

std::vector<std::string> LoginItem::ownCommand() {
    const auto path = ProcessInfo::executablePath(static_cast<std::int32_t>(::getpid()));
    if (!path) return {};
    return {*path};
}

std::string LoginItem::execValue(const std::vector<std::string>& command) {
    std::string value;
    for (const auto& argument : command) {
        if (!value.empty()) value.push_back(' ');
        value += quoteArgument(argument);
    }
    return value;
}

} // namespace talvane
