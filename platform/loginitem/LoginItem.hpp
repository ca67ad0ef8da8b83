#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvane {

// Opening the program at login, the way freedesktop desktops do it: a desktop
// entry named after the bundle identifier in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart). Enabled means our entry exists and is not
// switched off: neither Hidden=true nor X-GNOME-Autostart-enabled=false, the
// two ways desktops' startup settings turn an entry off. Enabling writes a
// fresh entry, so neither key survives it.
struct LoginItem {
    // $XDG_CONFIG_HOME/autostart/org.talvane.Talvane.desktop
    static std::string filePath();

    static bool enabled();

    // Writes the entry that starts `command` (the program and its arguments)
    // at login, replacing any entry of ours atomically. The error's
    // description on failure; a previous entry is untouched then.
    static std::optional<std::string> enable(const std::vector<std::string>& command);
    // Removes our entry; a missing entry is fine. The error's description on
    // failure.
    static std::optional<std::string> disable();

    // The running program's own command: the absolute path of its executable.
    // Empty when the system does not tell it.
    static std::vector<std::string> ownCommand();

    // The value of an entry's Exec key that runs exactly `command`: every
    // argument that needs it is quoted and escaped as desktop entries require,
    // and "%" is doubled so that no argument reads as a field code.
    static std::string execValue(const std::vector<std::string>& command);
};

} // namespace talvane
