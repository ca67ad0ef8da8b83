#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// The main group ("[Desktop Entry]") of a freedesktop desktop entry, the file
// by which a desktop knows an installed application and its name.
struct DesktopEntry {
    // Keys as written (a localised key keeps its "[xx_YY]"), values as
    // written, blanks around both trimmed. Other groups are left out.
    std::map<std::string, std::string, std::less<>> keys;

    static DesktopEntry parse(std::string_view text);

    std::optional<std::string> value(std::string_view key) const;
    // Whether a boolean key says "true".
    bool isTrue(std::string_view key) const;
    // Name for `locale` (as in LANG: lang_COUNTRY.ENCODING@MODIFIER), in the
    // order desktops look it up: Name[lang_COUNTRY@MODIFIER],
    // Name[lang_COUNTRY], Name[lang@MODIFIER], Name[lang], then Name. String
    // escapes are undone. None without any Name.
    std::optional<std::string> localisedName(std::string_view locale) const;

    // The arguments of an Exec value: string escapes undone, split into words
    // as a launcher splits them (double quotes with their backslash escapes),
    // field codes such as %f or %U dropped and "%%" read as "%".
    static std::vector<std::string> execArguments(std::string_view exec);
    // The program an Exec value runs: its first argument, past an "env" that
    // sets variables first, and past plain VAR=value settings in front.
    static std::optional<std::string> execProgram(std::string_view exec);
};

// The installed applications' desktop entries, searched for the one that runs
// a given executable.
class DesktopEntries {
public:
    struct Search {
        // The "applications" folders in order of precedence: the first one
        // holding an entry of a given file name (its desktop file id) wins.
        std::vector<std::string> folders;
        std::string path;   // where relative program names are looked up, as $PATH
        std::string locale; // which Name is taken
    };
    // From the environment: $XDG_DATA_HOME (default ~/.local/share) then each
    // of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), with
    // "/applications" added; $PATH; and the first of $LC_ALL, $LC_MESSAGES
    // and $LANG that is set.
    static Search fromEnvironment();

    // The localised Name of the installed application entry whose Exec or
    // TryExec program is `executable`, once both are resolved (on the search
    // path when relative, through symbolic links). Entries that are Hidden
    // (uninstalled) are skipped and hide an entry of the same id further
    // down; an entry whose TryExec program is not installed is skipped; an
    // entry kept off menus (NoDisplay) is taken only when no listed entry
    // runs the executable. None when no entry runs it.
    static std::optional<std::string> nameFor(const std::string& executable, const Search& search);

    // nameFor with the environment's search, remembered per executable for
    // the life of the process. Any thread.
    std::optional<std::string> cachedNameFor(const std::string& executable);
    static DesktopEntries& shared();

private:
    // Executables come and go with the call applications a user runs: few,
    // but the table is emptied when it grows past this so it cannot grow.
    static constexpr std::size_t cacheLimit = 256;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> cache_;
};

} // namespace talvane
