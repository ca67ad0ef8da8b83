#include "platform/files/LineFile.hpp"

#include "platform/files/Files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvane {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string describe(int code) { return std::strerror(code); }

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens the file and takes its lock. A file renamed over the path while we
// waited (a replacement) leaves us holding the old one, which no one reads any
// more: it is opened again until the file locked is the one at the path.
// -1 with errno set when it cannot be opened. Where the file system has no
// locks the file is used all the same, unguarded.
int openLocked(const std::string& path, int flags) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
        struct stat held {};
        struct stat named {};
        const bool same = ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                          held.st_ino == named.st_ino;
        // Past a thousand replacements in a row something else is going on:
        // the file is used as it is rather than waited for forever.
        if (same || locked != 0 || attempt >= 1000) return fd;
        ::close(fd);
    }
}

// Reads the open file from its start; readable false for anything but a
// regular file or on a read error.
LineFile::Read readOpen(int fd) {
    LineFile::Read result;
    result.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.readable = false;
        return result;
    }
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.readable = false;
            result.data.clear();
            break;
        }
        if (n == 0) break;
        result.data.append(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return result;
}

// The new content is written beside the file, flushed and renamed over it.
std::optional<std::string> writeReplacement(const std::string& path, const std::string& data) {
    const std::string folder = folderOf(path);
    if (auto error = Files::makeFolders(folder)) return error;
    if (!LineFile::writable(path)) return std::string("The file is read-only.");
    const auto slash = path.find_last_of('/');
    std::string pattern = folder + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return describe(errno);
    const std::string temporary = name.data();
    const bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    const int code = errno;
    if (::close(fd) != 0 || !ok) {
        ::unlink(temporary.c_str());
        return describe(ok ? errno : code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameCode = errno;
        ::unlink(temporary.c_str());
        return describe(renameCode);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace

LineFile::Read LineFile::read(const std::string& path) {
    Read result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.exists = errno != ENOENT && errno != ENOTDIR;
        result.readable = !result.exists;
        return result;
    }
    // O_NONBLOCK: a FIFO put in the log's place must not hang the archive queue.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.exists = true;
        result.readable = false;
        return result;
    }
    result = readOpen(fd);
    ::close(fd);
    return result;
}

bool LineFile::writable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::optional<std::string> LineFile::append(const std::string& path, const std::string& line,
                                            const std::function<bool(const std::string& current)>& unless) {
    if (auto error = Files::makeFolders(folderOf(path))) return error;
    if (!writable(path)) return std::string("The file is read-only.");
    // Read access too: the last byte is looked at before appending.
    const int fd = openLocked(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW);
    if (fd < 0) return describe(errno);
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return describe(code);
    }
    if (unless) {
        const Read current = readOpen(fd);
        if (current.readable && unless(current.data)) {
            ::close(fd);
            return std::nullopt;
        }
    }
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) != 1 || last != '\n') out.push_back('\n');
    }
    out += line;
    const bool ok = writeAll(fd, out.data(), out.size());
    const int code = errno;
    // A line cut short (a full disk) is taken back whole: the file ends as it
    // did, and the caller may write the line again later.
    if (!ok) (void)::ftruncate(fd, st.st_size);
    ::close(fd);
    if (!ok) return describe(code);
    return std::nullopt;
}

std::optional<std::string> LineFile::replace(const std::string& path, const std::string& data) {
    // The lock of the file there now, when there is one, keeps appends out
    // until the new file is in its place.
    const int fd = openLocked(path, O_RDONLY | O_NONBLOCK);
    auto error = writeReplacement(path, data);
    if (fd >= 0) ::close(fd);
    return error;
}

std::optional<std::string> LineFile::update(const std::string& path,
                                            const std::function<std::optional<std::string>(const Read&)>& change) {
    int fd = openLocked(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const auto data = change(Read{});
        if (!data) return std::nullopt;
        if (auto error = Files::makeFolders(folderOf(path))) return error;
        if (!writable(path)) return std::string("The file is read-only.");
        // Made empty and locked, then read again: another writer may have come first.
        fd = openLocked(path, O_RDONLY | O_NONBLOCK | O_CREAT | O_NOFOLLOW);
        if (fd < 0) return describe(errno);
    } else if (fd < 0) {
        Read unreadable;
        unreadable.exists = true;
        unreadable.readable = false;
        (void)change(unreadable);
        return std::nullopt;
    }
    const Read current = readOpen(fd);
    std::optional<std::string> error;
    if (const auto data = change(current); data && current.readable) error = writeReplacement(path, *data);
    ::close(fd);
    return error;
}

} // namespace talvane
