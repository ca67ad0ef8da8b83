// talvane-history FILE: reads a history log without touching it and prints the
// records it keeps, newest first, each written again exactly as the log format
// writes a line, then {"skipped":N} with the number of lines it could not read.
// A file path that is not UTF-8 is printed in the log's escaped form
// ({"escaped":"/tmp/rec_%FF"}), as the log holds it.
// A developer tool for looking into a user's log, or a damaged one.
#include "core/history/HistoryLog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: talvane-history FILE\n");
    return 2;
}

// The whole file, read-only and fed to the reader as it comes, so an endless
// or huge line is never held whole; the reason when it cannot be read (a
// folder gives "Is a directory" rather than passing for an empty log).
const char* readAll(const char* path, talvane::HistoryLog::Reader& reader) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            close(fd);
            return std::strerror(error);
        }
    }
    close(fd);
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]).empty()) return usage();
    const char* path = argv[1];
    talvane::HistoryLog::Reader reader;
    if (const char* problem = readAll(path, reader)) {
        std::fprintf(stderr, "talvane-history: cannot read %s: %s\n", path, problem);
        return 2;
    }
    const auto read = reader.finish();
    std::size_t unwritable = 0;
    for (const auto& entry : read.entries) {
        // Whatever is read can be written back; should that ever fail, the
        // record counts as one that could not be shown.
        if (const auto line = talvane::HistoryLog::line(entry))
            std::fwrite(line->data(), 1, line->size(), stdout);
        else
            ++unwritable;
    }
    std::printf("{\"skipped\":%zu}\n", read.skipped + unwritable);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
