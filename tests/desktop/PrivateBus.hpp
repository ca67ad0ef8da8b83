#pragma once

// A session bus of the test's own (dbus-daemon in a scratch folder, starting
// no services), so that tests of the desktop services never reach the user's
// session. Ended by its pid when the object goes, or with the test process.

#include "tests/support/SessionBusConfig.hpp"
#include "tests/support/UnixSocket.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvane::testing {

class PrivateBus {
public:
    PrivateBus() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvane-bus-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("private bus: no scratch folder");
        dir_ = pattern;
        const std::string config = writeSessionBusConfig(dir_);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            // Its complaints (an fd limit it may not raise) go to its own log.
            const std::string log = dir_ + "/bus.log";
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", nullptr);
            ::_exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("private bus: cannot start dbus-daemon");
        // Up once it takes a connection (its socket exists a moment before);
        // a busy machine may take its time.
        for (int i = 0; i < 3000 && !acceptsConnections(dir_ + "/bus"); ++i) ::usleep(10000);
        if (!acceptsConnections(dir_ + "/bus")) throw std::runtime_error("private bus: dbus-daemon did not start");
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The address clients use (DBUS_SESSION_BUS_ADDRESS).
    std::string address() const { return sessionBusAddress(dir_); }
    const std::string& folder() const { return dir_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

} // namespace talvane::testing
