/*
 * Tests WindowList's pure helpers on hand-made data, then its X11 side against a private Xvfb
 * server. largestOf picks a rectangle from a frontmost-first window list for a set of pids, and
 * processesNamed filters process records by name and user. The X test plays window manager through
 * Desktop, writing _NET_WM_PID, window types and _NET_CLIENT_LIST_STACKING, then checks that
 * windows() reads that list frontmost first while skipping the unmapped and dock windows. It also
 * checks that PointerPresses counts the button presses xdotool makes. The last test unsets DISPLAY
 * and expects empty or null results everywhere.
 */
#include "platform/windows/WindowList.hpp"

#include "platform/windows/PointerPresses.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

// Handed to posix_spawnp so spawned children see the DISPLAY that Xvfb's constructor set.
extern char** environ;

using namespace talvane;

TEST(WindowList, LargestWindowOfTheProcessesFrontmostFirst) {
    using W = WindowList::Window;
    // Frontmost first, as windows() lists them.
    const std::vector<W> windows = {
        {7, {0, 0, 1600, 900}}, {42, {200, 100, 1200, 800}}, {42, {100, 50, 1200, 800}}, {43, {0, 0, 800, 600}}};
    // Two pid-42 windows share the largest area, 1200x800; the frontmost one, at 200,100, wins,
    // and pid 7's bigger window is excluded by its pid.
    EXPECT_EQ(WindowList::largestOf(windows, {42, 43}), (WindowList::Rect{200, 100, 1200, 800}));
    EXPECT_EQ(WindowList::largestOf(windows, {43}), (WindowList::Rect{0, 0, 800, 600}));
    EXPECT_EQ(WindowList::largestOf(windows, {99}), std::nullopt);
    EXPECT_EQ(WindowList::largestOf({}, {42}), std::nullopt);
}

TEST(WindowList, ProcessesNamedLikeTheCallerOfThisUserOnly) {
    const std::vector<WindowList::Process> processes = {{10, 1000, "firefox", "firefox-esr"},
                                                        {11, 1000, "Isolated Web Co", "firefox-esr"},
                                                        {12, 1001, "firefox", "firefox"},
                                                        {13, 1000, "zoom", "zoom"},
                                                        {14, 1000, "", ""}};
    // Matching ignores case: "Firefox" finds pid 10 by its first name, while pid 12 belongs to uid
    // 1001. "firefox-ESR" matches 10 and 11 through the second name.
    EXPECT_EQ(WindowList::processesNamed(processes, "Firefox", 1000), (std::vector<std::int32_t>{10}));
    EXPECT_EQ(WindowList::processesNamed(processes, "firefox-ESR", 1000), (std::vector<std::int32_t>{10, 11}));
    EXPECT_EQ(WindowList::processesNamed(processes, "Zoom", 1001), (std::vector<std::int32_t>{}));
    // An empty name matches nothing, not even pid 14, whose names are empty.
    EXPECT_EQ(WindowList::processesNamed(processes, "", 1000), (std::vector<std::int32_t>{}));
    // This very process is among the listed ones, under its own name.
    bool self = false;
    // processes() reads the real system, so this test process must appear with its own pid and
    // uid.
    for (const auto& p : WindowList::processes()) self = self || (p.pid == getpid() && p.uid == getuid());
    EXPECT_TRUE(self);
}

namespace {

// A private X server for the test's own windows, stopped by its pid.
struct Xvfb {
    // −1 means no server was started, so the destructor sends no signal.
    pid_t pid = -1;
    std::string display;
    std::string oldDisplay;

    Xvfb() {
        if (const char* d = std::getenv("DISPLAY")) oldDisplay = d;
        // Xvfb writes its chosen display number to the descriptor given with -displayfd; pipe()
        // sets no close-on-exec flag, so the child inherits it.
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        const std::string fd = std::to_string(pipe[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1920x1080x24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
        ::close(pipe[1]);
        char number[16] = {};
        pollfd wait{pipe[0], POLLIN, 0};
        // Waits up to ten seconds; the read leaves one byte of the buffer for the terminating
        // zero.
        if (pid > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(pipe[0], number, sizeof number - 1) > 0) {
            // Cuts at the newline: a reply of "99\n" gives ":99", which becomes DISPLAY for every
            // connection the test opens afterwards.
            display = ":" + std::string(number, std::strcspn(number, "\n"));
            ::setenv("DISPLAY", display.c_str(), 1);
        }
        ::close(pipe[0]);
    }
    ~Xvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        // An empty saved value is taken as "was unset", so DISPLAY is removed.
        if (oldDisplay.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", oldDisplay.c_str(), 1);
    }
    // An empty display means the spawn failed, the wait timed out or nothing was read.
    bool ok() const { return !display.empty(); }
};

// Plays the window manager's part: windows with their process and type, and
// the stacking list on the root window.
struct Desktop {
    // Connects to whatever DISPLAY holds at construction, so a Desktop must be built after the
    // Xvfb has set it.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    ~Desktop() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) const {
        // only_if_exists is 0, so the atom is created when the server does not have it yet.
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    xcb_window_t window(std::uint32_t pid, int x, int y, int w, int h, bool map = true,
                        const char* type = nullptr) const {
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        // The pid is stored as a single 32-bit CARDINAL, as windows() reads it to attribute each
        // window.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (type != nullptr) {
            const xcb_atom_t t = atom(type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
        }
        // Passing map = false leaves the window unmapped, which windows() is expected to skip.
        if (map) xcb_map_window(c, id);
        return id;
    }
    void stacking(const std::vector<xcb_window_t>& bottomUp) const {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW,
                            32, bottomUp.size(), bottomUp.data());
        // A round trip: the focus reply cannot arrive before the server has handled every request
        // sent ahead of it, so the windows and list exist before WindowList connects.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t id, const char* property) const {
        auto* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, atom(property), XCB_ATOM_CARDINAL, 0, 16), nullptr);
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by 4 gives the number of 32-bit cardinals; at
        // most 16 are fetched.
        std::vector<std::uint32_t> out(data, data + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
        return out;
    }
};

// Spawns args[0] from PATH and waits for it; returns its exit status, or −1 if the spawn failed or
// the child did not exit normally.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv needs mutable char pointers, so they point into a local copy of the strings.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(WindowList, ReadsTheWindowManagersListAndSeesPressesOnAnXServer) {
    const Xvfb x;
    ASSERT_TRUE(x.ok());
    Desktop desktop;
    const xcb_window_t small = desktop.window(42, 0, 0, 800, 600);
    const xcb_window_t back = desktop.window(42, 100, 50, 1200, 800);
    const xcb_window_t front = desktop.window(42, 200, 100, 1200, 800);
    const xcb_window_t other = desktop.window(7, 10, 10, 1600, 900);
    const xcb_window_t unmapped = desktop.window(42, 0, 0, 1900, 1000, false);
    const xcb_window_t dock = desktop.window(42, 0, 0, 1900, 1000, true, "_NET_WM_WINDOW_TYPE_DOCK");
    // Given bottom-up, so the expected frontmost-first order is other, front, back, small, with
    // unmapped and dock left out.
    desktop.stacking({small, unmapped, dock, back, front, other});

    const std::vector<WindowList::Window> windows = WindowList::windows();
    const std::vector<WindowList::Window> expected = {
        {7, {10, 10, 1600, 900}}, {42, {200, 100, 1200, 800}}, {42, {100, 50, 1200, 800}}, {42, {0, 0, 800, 600}}};
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(WindowList::largestOf(windows, {42}), (WindowList::Rect{200, 100, 1200, 800}));

    WindowList::showOnAllDesktops(small);
    // The cardinal showOnAllDesktops writes into _NET_WM_DESKTOP, read back as the window manager
    // would see it.
    EXPECT_EQ(desktop.cardinals(small, "_NET_WM_DESKTOP"), (std::vector<std::uint32_t>{0xFFFFFFFF}));

    const std::unique_ptr<PointerPresses> presses = PointerPresses::open();
    ASSERT_NE(presses, nullptr);
    // Nothing has been pressed yet, so the first take is zero.
    EXPECT_EQ(presses->takePresses(), 0);
    // Moves the pointer and clicks buttons 1, 3 and 4; by X convention 4 is a wheel step.
    ASSERT_EQ(run({"xdotool", "mousemove", "500", "500", "click", "1", "click", "3", "click", "4"}), 0);
    int seen = 0;
    // Polls up to 50 times for 100 ms each, about five seconds, stopping as soon as two presses
    // are counted.
    for (int i = 0; i < 50 && seen < 2; ++i) {
        pollfd wait{presses->fd(), POLLIN, 0};
        ::poll(&wait, 1, 100);
        seen += presses->takePresses();
    }
    // Two button presses; the wheel's click is not one.
    EXPECT_EQ(seen, 2);
}

TEST(WindowList, WithoutAnXServerEverythingIsEmpty) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old != nullptr ? old : "";
    ::unsetenv("DISPLAY");
    EXPECT_TRUE(WindowList::windows().empty());
    EXPECT_EQ(PointerPresses::open(), nullptr);
    // With no server, showOnAllDesktops on an arbitrary window id 1 must simply return.
    WindowList::showOnAllDesktops(1);
    // DISPLAY is restored only if it had a non-empty value.
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
}
