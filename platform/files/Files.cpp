/*
 * Finds the user's XDG folders, makes folders, opens a folder with xdg-open and moves files to the
 * freedesktop trash. moveToTrash picks the home trash when the file shares its device, else a
 * trash at the top of the file's own file system. It then claims a free name by creating the info
 * file exclusively, writes the original path and date into it, and renames the file into files/.
 * Each failure path removes the info file it made, so no entry is left pointing at nothing.
 */
#include "platform/files/Files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvane {
namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // A relative or unset HOME gives an empty string, so derived folders such as "/.local/share"
    // start at the root.
    return home && home[0] == '/' ? home : "";
}

std::string parentOf(const std::string& path) {
    // For example, "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The device of the path, or of its nearest existing ancestor.
std::optional<dev_t> deviceOf(std::string path) {
    // The home trash may not exist yet, so the walk climbs toward the root until something can be
    // stat'ed.
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (path == "/" || path.empty()) return std::nullopt;
        path = parentOf(path);
    }
}

// The mount point holding `path`: its highest ancestor on the same device.
std::string topOf(const std::string& path, dev_t device) {
    // For example, for "/media/usb/x/f.wav" with "/media" on the root device, the climb stops at
    // "/media/usb".
    std::string top = parentOf(path);
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// The trash's "Path=" value: bytes outside the unreserved set are escaped.
std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Each escaped byte becomes '%' plus its high and low hex digits; a space (0x20) becomes
    // "%20".
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> ensureFolder(const std::string& path, mode_t mode) {
    // Success or an existing real folder both return no error; only a new folder gets `mode`.
    if (::mkdir(path.c_str(), mode) == 0) return std::nullopt;
    if (errno != EEXIST) return std::string(std::strerror(errno));
    struct stat st {};
    // An existing trash folder must be a real folder, never a link planted elsewhere.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string("The trash folder is not usable.");
    return std::nullopt;
}

// The trash for a file on another file system than the home trash: the shared
// ".Trash/$uid" when the administrator set it up safely, else ".Trash-$uid".
std::optional<std::string> topTrash(const std::string& top) {
    const std::string uid = std::to_string(::getuid());
    // An empty root keeps a file system mounted at "/" from producing "//.Trash".
    const std::string root = top == "/" ? "" : top;
    struct stat st {};
    const std::string shared = root + "/.Trash";
    // The shared folder is used only when it is a real folder with the sticky bit set; otherwise
    // the per-user folder beside it is tried.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (!ensureFolder(mine, 0700)) return mine;
    }
    const std::string own = root + "/.Trash-" + uid;
    if (ensureFolder(own, 0700)) return std::nullopt;
    // An existing ".Trash-uid" owned by someone else is refused.
    if (::lstat(own.c_str(), &st) != 0 || st.st_uid != ::getuid()) return std::nullopt;
    return own;
}

std::string localDeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

bool Files::isRegularFile(const std::string& path, std::initializer_list<std::string_view> extensions) {
    // An embedded NUL would cut the path short at c_str(). The path must also be longer than the
    // extension, so a bare extension does not match.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
    bool named = false;
    for (auto ext : extensions) {
        if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) named = true;
    }
    struct stat st {};
    // lstat does not follow links, so a symlink to a regular file is rejected.
    return named && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Files::dataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    return homeFolder() + "/.local/share";
}

std::string Files::configHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    return homeFolder() + "/.config";
}

std::string Files::documentsFolder() {
    const std::string home = homeFolder();
    const std::string dirs = configHome() + "/user-dirs.dirs";
    if (std::FILE* f = std::fopen(dirs.c_str(), "re")) {
        std::optional<std::string> found;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, f)) {
            // The file's own form: XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            const std::string key = "XDG_DOCUMENTS_DIR=\"";
            // Only lines of the form KEY="value" count, and the last matching line wins.
            if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            // The 5 characters of "$HOME" are replaced by the home folder: "$HOME/Docs" becomes
            // home + "/Docs".
            if (value.rfind("$HOME", 0) == 0) value = std::string(home).append(value, 5);
            // A documents folder set to the home folder itself means "none".
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            if (!value.empty() && value.front() == '/' && value != home) found = value;
        }
        std::fclose(f);
        if (found) return *found;
    }
    return home + "/Documents";
}

std::string Files::homeTrash() { return dataHome() + "/Trash"; }

std::optional<std::string> Files::makeFolders(const std::string& path) {
    if (path.empty()) return std::string("No folder was given.");
    std::string sofar;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Each pass takes the prefix up to the next slash. "/a/b" yields "/a", then "/a/b", since
        // the search starts past the current slash.
        const auto next = path.find('/', at + 1);
        sofar = path.substr(0, next);
        at = next;
        if (sofar.empty() || sofar == "/") continue;
        // EEXIST is accepted at every step, so the final stat is what confirms the path is a
        // folder.
        if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

std::optional<std::string> Files::moveToTrash(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::string("The path is not absolute.");
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) return std::string(std::strerror(errno));

    std::string trash = homeTrash();
    std::optional<std::string> top; // set for a trash on the file's own drive
    // rename cannot cross file systems. When the home trash's device differs from the file's, or
    // cannot be found at all, the trash on the file's own drive is used.
    if (deviceOf(trash) != item.st_dev) {
        top = topOf(path, item.st_dev);
        auto other = topTrash(*top);
        if (!other) return std::string("There is no trash on the file's drive.");
        trash = *other;
    } else if (auto error = makeFolders(trash)) {
        return error;
    }
    if (auto error = ensureFolder(trash + "/files", 0700)) return error;
    if (auto error = ensureFolder(trash + "/info", 0700)) return error;

    // The info file is made first and exclusively: it claims the name.
    const std::string name = nameOf(path);
    const auto dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension. ".rc" keeps its whole name as the stem,
    // while "take.wav" splits so that later tries read "take.2.wav".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string info, target;
    for (int n = 1;; ++n) {
        std::string candidate = name;
        if (n > 1) candidate = std::string(stem).append(".").append(std::to_string(n)).append(ext);
        info = std::string(trash).append("/info/").append(candidate).append(".trashinfo");
        target = std::string(trash).append("/files/").append(candidate);
        // O_EXCL makes the claim atomic. On EEXIST the next number is tried, and after 10000 tries
        // the error is returned.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST && n < 10000) continue;
            return std::string(std::strerror(errno));
        }
        struct stat taken {};
        // An entry in files/ without an info file still takes the name, so the claim is released
        // and the next number is tried.
        if (::lstat(target.c_str(), &taken) == 0) {
            ::close(fd);
            ::unlink(info.c_str());
            continue;
        }
        // A trash beside the file names it relative to the trash's drive.
        const std::string stored = !top ? path : path.substr(*top == "/" ? 1 : top->size() + 1);
        const std::string body =
            "[Trash Info]\nPath=" + percentEncoded(stored) + "\nDeletionDate=" + localDeletionDate() + "\n";
        const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        // errno is saved before close, which may change it.
        const int writeErrno = errno;
        ::close(fd);
        if (!written) {
            ::unlink(info.c_str());
            return std::string(std::strerror(writeErrno));
        }
        break;
    }
    // The info file is written before the move. If the move fails, it is deleted so the trash
    // lists nothing for a file still in place.
    if (::rename(path.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(info.c_str());
        return std::string(std::strerror(code));
    }
    return std::nullopt;
}

std::optional<std::string> Files::showFolder(const std::string& path) {
    pid_t pid = 0;
    std::string program = "xdg-open";
    // argv needs non-const char pointers, hence the writable copy of the program name.
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    // posix_spawnp searches PATH and returns its error number rather than setting errno.
    const int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc == ENOENT) return std::string("xdg-open is not installed. Install xdg-utils to open folders in Files.");
    if (rc != 0) return std::string(std::strerror(rc));
    int status = 0;
    // The wait is retried when a signal interrupts it. A nonzero exit status or an abnormal end
    // counts as failure.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "The file manager could not open \u201C" + path + "\u201D (xdg-open failed).";
    return std::nullopt;
}

} // namespace talvane
