// Linked into every test program: before any test runs, the process leaves
// the desktop session it was started from, so neither it nor anything it
// starts can reach the user's session bus, display, sound server or files.
//
// The session bus is named but dead (libdbus and Qt fall back to
// $XDG_RUNTIME_DIR/bus or X11 autolaunch only while none is named); home,
// settings, data, state, cache and runtime folders are fresh ones of this
// process; no display is set and the sound server is an address where none
// listens. A test that needs any of these brings up its own (a private bus,
// an Xvfb, the rig) and says so in its own environment.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrivateSession {
public:
    PrivateSession() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvane-session-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        const std::string home = folder_ + "/home", runtime = folder_ + "/runtime";
        for (const std::string& made : {home, runtime})
            if (::mkdir(made.c_str(), 0700) != 0) std::abort();
        set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/no-session-bus");
        set("XDG_RUNTIME_DIR", runtime);
        set("HOME", home);
        set("XDG_CONFIG_HOME", home + "/.config");
        set("XDG_DATA_HOME", home + "/.local/share");
        set("XDG_STATE_HOME", home + "/.local/state");
        set("XDG_CACHE_HOME", home + "/.cache");
        set("PULSE_SERVER", "unix:" + folder_ + "/no-sound-server");
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "PULSE_COOKIE"}) ::unsetenv(name);
    }
    ~PrivateSession() {
        // A forked child that exits normally must not take its parent's folders.
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

private:
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

    std::string folder_;
    const pid_t owner_ = ::getpid();
};

const PrivateSession session;

} // namespace
