#include "platform/files/LineFile.hpp"

#include "platform/files/Files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

LineFile::Read LineFile::read(const std::string& path) {
    Read result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.exists = errno != ENOENT && errno != ENOTDIR;
        result.readable = !result.exists;
        return result;
    }
    result.exists = true;
    // O_NONBLOCK: a FIFO put in the log's place must not hang the archive queue.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        result.readable = false;
        return result;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.readable = false;
            result.data.clear();
            break;
        }
        if (n == 0) break;
        result.data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

bool LineFile::writable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::optional<std::string> LineFile::append(const std::string& path, const std::string& line) {
    if (auto error = Files::makeFolders(folderOf(path))) return error;
    if (!writable(path)) return std::string("The file is read-only.");
    // Read access too: the last byte is looked at before appending.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return describe(errno);
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return describe(code);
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
    const std::string folder = folderOf(path);
    if (auto error = Files::makeFolders(folder)) return error;
    if (!writable(path)) return std::string("The file is read-only.");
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

} // namespace talvane
