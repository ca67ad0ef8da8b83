#pragma once

// The real program run against the rig, as a user would start it.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvane::rig {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real program against the rig, with a settings folder of its own.
//
// It never reaches the caller's desktop session: unless `environment` says
// otherwise, its session bus is an address where no bus listens (libdbus and
// Qt fall back to neither $XDG_RUNTIME_DIR/bus nor X11 autolaunch while one
// is named), and its home, data, state and runtime folders are fresh ones
// beside `configHome`, so it meets no lock, socket or history of another run.
class Program {
public:
    // `environment` changes the inherited environment: "NAME=value" sets a
    // variable, a bare "NAME" removes it.
    Program(const std::string& configHome, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment = {}) {
        const std::string path = std::string(TALVANE_BINARY_DIR) + "/Talvane/talvane";
        std::vector<std::string> args = {path};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
        std::vector<std::string> changes = environment;
        changes.push_back("XDG_CONFIG_HOME=" + configHome);
        const std::string session = (std::filesystem::path(configHome).parent_path() / "session").string();
        const auto byDefault = [&](const std::string& name, const std::string& value) {
            if (std::none_of(changes.begin(), changes.end(), [&](const auto& c) { return nameOf(c) == name; }))
                changes.push_back(name + "=" + value);
        };
        byDefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + session + "/no-session-bus");
        byDefault("HOME", session + "/home");
        byDefault("XDG_DATA_HOME", session + "/home/.local/share");
        byDefault("XDG_STATE_HOME", session + "/home/.local/state");
        byDefault("XDG_RUNTIME_DIR", session + "/runtime");
        // Qt refuses a runtime folder that others may enter.
        std::error_code ignored;
        std::filesystem::create_directories(session + "/runtime", ignored);
        std::filesystem::permissions(session + "/runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string name = nameOf(*e);
            if (std::none_of(changes.begin(), changes.end(), [&](const auto& c) { return nameOf(c) == name; }))
                env.emplace_back(*e);
        }
        for (const auto& c : changes) {
            if (c.find('=') != std::string::npos) env.push_back(c);
        }
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        started = Clock::now();
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    void signal(int number) const { kill(pid_, number); }
    // The exit status, or -1 when it did not end normally within `timeout`
    // (a timeout of 0 only looks once).
    int wait(std::chrono::seconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ended = Clock::now();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    Clock::time_point started, ended;

private:
    pid_t pid_ = -1;
};

} // namespace talvane::rig
