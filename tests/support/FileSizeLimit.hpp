#pragma once

// A full disk for a test: no file of this process may grow past `bytes`
// while the limit lives. Writes past it fail with EFBIG (SIGXFSZ is ignored
// meanwhile), as they would with ENOSPC on a full file system.

#include <csignal>
#include <sys/resource.h>

namespace talvane::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction_);
        set(bytes);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Room again, as after the user freed some.
    void set(rlim_t bytes) {
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    struct rlimit saved_ {};
    struct sigaction savedAction_ {};
};

} // namespace talvane::test
