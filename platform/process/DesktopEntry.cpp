/*
 * Reads freedesktop desktop entries to find the name the desktop shows for an executable. parse
 * keeps the [Desktop Entry] keys still escaped, and the other DesktopEntry methods unescape them
 * to pick a localised name or the program an Exec line runs. nameFor walks the applications
 * folders in order of precedence and compares each entry's resolved TryExec and Exec program with
 * the executable's canonical path. cachedNameFor memoises that result under a mutex.
 */
#include "platform/process/DesktopEntry.hpp"

#include "platform/files/Files.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace talvane {

namespace {

// Carriage returns are removed only from the end, so a CRLF line reads like an LF one.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The escapes of string values: \s, \n, \t, \r and \\.
std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end is kept; for example a\sb becomes "a b", while \$ stays \$.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                // Not a string escape: left for the Exec quoting, whose own
                // escapes (\" \` \$) come through this layer as they stand.
                out.push_back('\\');
                out.push_back(value[i]);
        }
    }
    return out;
}

// True for NAME=value where the name has only letters, digits and underscores and does not start
// with a digit: LANG=C counts, while =x, 1A=x and --opt=x do not.
bool isSetting(std::string_view word) {
    const auto equals = word.find('=');
    if (equals == 0 || equals == std::string_view::npos) return false;
    const auto name = word.substr(0, equals);
    if (name.front() >= '0' && name.front() <= '9') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// /usr/bin/env and env both give env.
std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file a program word runs, through every symbolic link; none when it is
// not there.
std::optional<std::string> resolvedProgram(const std::string& word, const std::string& path) {
    std::optional<std::string> file;
    if (word.empty()) return std::nullopt;
    // A relative word with a slash, such as bin/app, is not resolved and gives none.
    if (word.front() == '/')
        file = word;
    else if (word.find('/') == std::string::npos)
        file = Workspace::findOnPath(word, path);
    if (!file) return std::nullopt;
    std::error_code error;
    // Follows every link, so a link and its target compare equal; a missing file gives none.
    auto canonical = std::filesystem::canonical(*file, error);
    if (error) return std::nullopt;
    return canonical.string();
}

std::string readWhole(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty and parses to an entry without keys.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

DesktopEntry DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inMain = false;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(at, end - at));
        // This steps past the newline; after the last line it becomes size()+1, which ends the
        // loop.
        at = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group, such as a desktop action, ends the main group.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        // Values are stored trimmed but still escaped.
        if (!inMain || equals == std::string_view::npos) continue;
        // The first of a repeated key counts.
        entry.keys.emplace(std::string(trimmed(line.substr(0, equals))), std::string(trimmed(line.substr(equals + 1))));
    }
    return entry;
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

bool DesktopEntry::isTrue(std::string_view key) const { return value(key) == "true"; }

std::optional<std::string> DesktopEntry::localisedName(std::string_view locale) const {
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part.
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale, country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    // For example sr_RS.UTF-8@latin tries Name[sr_RS@latin], Name[sr_RS], Name[sr@latin],
    // Name[sr], then Name; an empty, C or POSIX locale tries only Name.
    std::vector<std::string> tries;
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
        const std::string l(lang), c(country), m(modifier);
        if (!c.empty() && !m.empty()) tries.push_back(l + "_" + c + "@" + m);
        if (!c.empty()) tries.push_back(l + "_" + c);
        if (!m.empty()) tries.push_back(l + "@" + m);
        tries.push_back(l);
    }
    // An empty localised value is passed over, but a plain Name is returned even when it is empty.
    for (const auto& suffix : tries)
        if (auto name = value("Name[" + suffix + "]"); name && !name->empty()) return unescaped(*name);
    if (auto name = value("Name")) return unescaped(*name);
    return std::nullopt;
}

// Inside double quotes a backslash keeps the next character literally; outside quotes it is an
// ordinary character. For example foo "a b" --file=%f %U gives foo, a b and --file=, because a
// field code that stands alone drops its whole word.
std::vector<std::string> DesktopEntry::execArguments(std::string_view exec) {
    const std::string line = unescaped(exec);
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false, fieldCode = false;
    const auto finish = [&] {
        // A word that is only a field code stands for the files or links
        // handed over, none when the program starts at login or from a menu.
        if (inWord && !(fieldCode && word.empty())) words.push_back(word);
        word.clear();
        inWord = fieldCode = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size()) {
                word.push_back(line[++i]);
            } else {
                word.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            // A quote may open in the middle of a word, so a"b c" is the single word ab c, and ""
            // gives an empty word.
            quoted = inWord = true;
        } else if (c == '%' && i + 1 < line.size()) {
            inWord = true;
            if (line[++i] == '%')
                word.push_back('%');
            else
                fieldCode = true;
        } else {
            inWord = true;
            word.push_back(c);
        }
    }
    finish();
    return words;
}

std::optional<std::string> DesktopEntry::execProgram(std::string_view exec) {
    const auto words = execArguments(exec);
    std::size_t i = 0;
    while (i < words.size() && isSetting(words[i])) ++i;
    // For example env -u HOME LANG=C /usr/bin/app %U gives /usr/bin/app.
    if (i < words.size() && baseName(words[i]) == "env") {
        ++i;
        // env's own options, then the settings it makes.
        while (i < words.size()) {
            const std::string& w = words[i];
            // These options take the next word as their value; running past the end gives none.
            if (w == "-u" || w == "--unset" || w == "-C" || w == "--chdir") {
                i += 2;
            } else if (w == "--") {
                ++i;
                break;
            } else if ((w.size() > 1 && w.front() == '-') || isSetting(w)) {
                ++i;
            } else {
                break;
            }
        }
        while (i < words.size() && isSetting(words[i])) ++i;
    }
    // Gives none when only settings and options remain or when the program word is empty.
    if (i >= words.size() || words[i].empty()) return std::nullopt;
    return words[i];
}

DesktopEntries::Search DesktopEntries::fromEnvironment() {
    Search search;
    // The user's folder comes first, so its entries shadow system entries with the same id.
    search.folders.push_back(Files::dataHome() + "/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Using <= also visits the piece after a trailing colon; when no colon is left, end becomes
    // the list's size.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        // Only absolute folders count; a relative one would depend on where we run.
        if (const auto folder = list.substr(start, end - start); !folder.empty() && folder.front() == '/')
            search.folders.push_back(folder + "/applications");
        start = end + 1;
    }
    const char* path = std::getenv("PATH");
    search.path = path ? path : "";
    // The first non-empty one of these wins; with none set, only plain Name is used.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* locale = std::getenv(name); locale && *locale) {
            search.locale = locale;
            break;
        }
    }
    return search;
}

std::optional<std::string> DesktopEntries::nameFor(const std::string& executable, const Search& search) {
    std::error_code error;
    // A path through a link still matches; an executable that no longer exists gives none.
    const auto target = std::filesystem::canonical(executable, error);
    if (error) return std::nullopt;
    const std::string wanted = target.string();

    std::set<std::string> seen; // desktop file ids met so far
    std::optional<std::string> unlisted;
    for (const auto& folder : search.folders) {
        std::vector<std::filesystem::path> files;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, error);
        // A folder that cannot be opened yields no files; an error in the middle of the walk keeps
        // the files found so far.
        for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->path().extension() == ".desktop" && it->is_regular_file(error)) files.push_back(it->path());
        // A folder's order on disk is arbitrary: names decide, so the result does not change from run to run.
        std::sort(files.begin(), files.end());
        error.clear();
        for (const auto& file : files) {
            // The id of an entry in a subfolder joins the folders with "-".
            std::string id = std::filesystem::relative(file, folder, error).string();
            if (error) continue;
            // kde/app.desktop becomes kde-app.desktop.
            std::replace(id.begin(), id.end(), '/', '-');
            // The id is recorded before any check, so a Hidden entry of the user's still hides
            // later entries with the same id.
            if (!seen.insert(id).second) continue;
            const DesktopEntry entry = DesktopEntry::parse(readWhole(file));
            if (entry.value("Type") != "Application" || entry.isTrue("Hidden")) continue;
            // A TryExec that does not resolve skips the entry even if its Exec matches.
            std::optional<std::string> tryExec;
            if (const auto value = entry.value("TryExec")) {
                tryExec = resolvedProgram(unescaped(*value), search.path);
                if (!tryExec) continue; // not installed
            }
            std::optional<std::string> runs;
            if (const auto exec = entry.value("Exec"))
                if (const auto program = DesktopEntry::execProgram(*exec))
                    runs = resolvedProgram(*program, search.path);
            // A match through either the Exec program or TryExec counts.
            if (runs != wanted && tryExec != wanted) continue;
            auto name = entry.localisedName(search.locale);
            if (!name || name->empty()) continue;
            // A displayed match wins at once; the first NoDisplay match, by folder order and then
            // file name, is only the fallback.
            if (!entry.isTrue("NoDisplay")) return name;
            if (!unlisted) unlisted = name;
        }
    }
    return unlisted;
}

std::optional<std::string> DesktopEntries::cachedNameFor(const std::string& executable) {
    {
        std::lock_guard lock(mutex_);
        // A cached none is returned too, so a missing entry is not searched again until the cache
        // is cleared.
        if (const auto it = cache_.find(executable); it != cache_.end()) return it->second;
    }
    // Searched outside the lock: it reads files, and two threads asking for
    // the same executable at once only search twice.
    auto name = nameFor(executable, fromEnvironment());
    std::lock_guard lock(mutex_);
    // At the limit the whole cache is emptied rather than a single entry.
    if (cache_.size() >= cacheLimit) cache_.clear();
    cache_[executable] = name;
    return name;
}

// Built on first use; C++ makes the initialisation of a function-local static thread-safe.
DesktopEntries& DesktopEntries::shared() {
    static DesktopEntries entries;
    return entries;
}

} // namespace talvane
