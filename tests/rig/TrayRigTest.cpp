#include "core/diagnosis/Hints.hpp"
#include "platform/dbus/Bus.hpp"
#include "platform/dbus/SignalReceiver.hpp"
#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <QDBusVariant>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace talvane {
namespace {

using testing::application;
using testing::PrivateBus;
using testing::pumpUntil;
using testing::StandInNotificationServer;

// The alert bubble's card is this wide; the panel is 560.
constexpr int bubbleWidth = 300;

// A stand-in for the desktop's StatusNotifierWatcher: says a host is there
// and keeps the items that register.
class StandInWatcher : public QDBusVirtualObject {
public:
    explicit StandInWatcher(const std::string& address) : bus_(address) {
        auto& c = bus_.connection();
        c.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this);
        c.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    std::vector<std::string> items;

    // Qt's tray asks through an interface object, which reads this first.
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>
)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const auto a = message.arguments();
        if (message.member() == QStringLiteral("RegisterStatusNotifierItem") && !a.isEmpty()) {
            // An item names its bus name, or only its path on the sender.
            QString item = a[0].toString();
            if (item.startsWith('/')) item = message.service();
            items.push_back(item.toStdString());
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QStringLiteral("Get") && a.size() == 2) {
            const QString name = a[1].toString();
            QVariant value;
            if (name == QStringLiteral("IsStatusNotifierHostRegistered")) value = true;
            if (name == QStringLiteral("ProtocolVersion")) value = 0;
            if (name == QStringLiteral("RegisteredStatusNotifierItems")) value = QStringList();
            if (!value.isValid()) return false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        return false;
    }

private:
    dbus::Bus bus_;
};

// A private X server, ended by its pid. The server picks a free display
// number itself and says which, so tests running side by side never collide.
class Display {
public:
    Display() {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(pipe[0]);
            std::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(pipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     nullptr);
            ::_exit(127);
        }
        ::close(pipe[1]);
        // It writes the number once it takes connections. Next to other servers
        // starting at once it may try several numbers first; the children the
        // test ends meanwhile may interrupt the wait.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{pipe[0], POLLIN, 0};
            const int polled = ::poll(&ready, 1, 100);
            if (polled < 0 && errno != EINTR) break;
            if (polled <= 0) continue;
            std::array<char, 16> chunk{};
            const ssize_t got = ::read(pipe[0], chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            number.append(chunk.data(), static_cast<std::size_t>(got));
        }
        if (number.find('\n') != std::string::npos) number_ = std::atoi(number.c_str());
        ::close(pipe[0]);
    }
    ~Display() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool up() const { return number_ >= 0 && std::filesystem::exists(socket()); }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    std::string socket() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }
    int number_ = -1;
    pid_t pid_ = -1;
};

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// Whether xdotool did what it was told on the display.
bool xdotool(const Display& display, const std::string& arguments) {
    return std::system(("DISPLAY=" + display.name() + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A window of the display as the test sees it: names, size, and place on the
// screen.
struct Window {
    std::string name;
    std::string instance;
    std::string windowClass;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool viewable = false;
};

// The windows of a display, read over the one connection the test keeps open
// while it runs. Polling with a program per look would connect and hang up
// many times a second, and this X server drops a connection that arrives as
// another hangs up: the program under test, connecting at that moment, would
// lose its display at start.
class Screen {
public:
    explicit Screen(const Display& display) {
        // Nothing else hangs up while the test's own connection is made, but a
        // dropped one is tried again.
        for (int attempt = 0; attempt < 20 && !connected(); ++attempt) {
            if (connection_) ::xcb_disconnect(connection_);
            connection_ = ::xcb_connect(display.name().c_str(), nullptr);
            if (!connected()) ::usleep(50'000);
        }
        if (!connected()) return;
        root_ = ::xcb_setup_roots_iterator(::xcb_get_setup(connection_)).data->root;
        netName_ = atom("_NET_WM_NAME");
    }
    ~Screen() {
        if (connection_) ::xcb_disconnect(connection_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return connection_ && ::xcb_connection_has_error(connection_) == 0; }

    // Every window under the root, parents before their children.
    std::vector<Window> windows() const {
        std::vector<Window> found;
        if (connected()) collect(root_, found);
        return found;
    }

private:
    template <typename Reply>
    using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

    xcb_atom_t atom(const std::string& name) const {
        const Owned<xcb_intern_atom_reply_t> reply(
            ::xcb_intern_atom_reply(
                connection_, ::xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::string property(xcb_window_t window, xcb_atom_t name) const {
        if (name == XCB_ATOM_NONE) return {};
        const Owned<xcb_get_property_reply_t> reply(
            ::xcb_get_property_reply(
                connection_, ::xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr),
            &std::free);
        if (!reply || reply->format != 8) return {};
        return {static_cast<const char*>(::xcb_get_property_value(reply.get())),
                static_cast<std::size_t>(::xcb_get_property_value_length(reply.get()))};
    }

    void collect(xcb_window_t parent, std::vector<Window>& found) const {
        const Owned<xcb_query_tree_reply_t> tree(
            ::xcb_query_tree_reply(connection_, ::xcb_query_tree(connection_, parent), nullptr), &std::free);
        if (!tree) return;
        const xcb_window_t* children = ::xcb_query_tree_children(tree.get());
        const int count = ::xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            // A window may go between the tree and these replies; it is then left out.
            const xcb_window_t id = children[i];
            const Owned<xcb_get_window_attributes_reply_t> attributes(
                ::xcb_get_window_attributes_reply(connection_, ::xcb_get_window_attributes(connection_, id), nullptr),
                &std::free);
            const Owned<xcb_get_geometry_reply_t> geometry(
                ::xcb_get_geometry_reply(connection_, ::xcb_get_geometry(connection_, id), nullptr), &std::free);
            const Owned<xcb_translate_coordinates_reply_t> place(
                ::xcb_translate_coordinates_reply(connection_,
                                                  ::xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr),
                &std::free);
            if (!attributes || !geometry || !place) continue;
            Window window;
            window.name = property(id, netName_);
            if (window.name.empty()) window.name = property(id, XCB_ATOM_WM_NAME);
            // WM_CLASS holds the instance and the class, each ended by a NUL.
            const std::string both = property(id, XCB_ATOM_WM_CLASS);
            window.instance = both.substr(0, both.find('\0'));
            if (both.size() > window.instance.size() + 1) {
                const std::string rest = both.substr(window.instance.size() + 1);
                window.windowClass = rest.substr(0, rest.find('\0'));
            }
            window.width = geometry->width;
            window.height = geometry->height;
            window.x = place->dst_x;
            window.y = place->dst_y;
            window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            found.push_back(window);
            collect(id, found);
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t netName_ = XCB_ATOM_NONE;
};

// The program as a user starts it from the desktop, on the private bus and
// display, with folders of its own and, unless given one, no sound server.
rig::Program start(const PrivateBus& bus, const Display& display, const std::vector<std::string>& arguments,
                   const std::string& soundServer = {}) {
    const std::string pulse = soundServer.empty() ? "unix:" + bus.folder() + "/no-sound-server" : soundServer;
    return rig::Program(bus.folder() + "/config", arguments,
                        {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "DISPLAY=" + display.name(), "QT_QPA_PLATFORM",
                         "WAYLAND_DISPLAY", "HOME=" + bus.folder(), "XDG_DATA_HOME=" + bus.folder() + "/data",
                         "PULSE_SERVER=" + pulse});
}

// The program's shown windows that are `width` wide.
int shownWindows(const Screen& screen, int width) {
    const auto windows = screen.windows();
    return static_cast<int>(std::count_if(windows.begin(), windows.end(), [&](const Window& w) {
        return w.viewable && w.name == "Talvane" && w.width == width;
    }));
}

int shownPanels(const Screen& screen) { return shownWindows(screen, 560); }

// The program's exit status once it ends within `milliseconds`, the test's
// event loop running meanwhile; -1 when it does not.
int exitStatus(rig::Program& program, int milliseconds = 20000) {
    int status = -1;
    pumpUntil([&] { return (status = program.wait(std::chrono::seconds(0))) != -1; }, milliseconds);
    return status;
}

// The program may ask the stand-in watcher while it answers, so the test's
// event loop keeps running meanwhile.
std::string dbusSend(const PrivateBus& bus, const std::string& rest) {
    auto reply = std::async(std::launch::async, [command = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                                           "' dbus-send --session --print-reply " + rest +
                                                           " 2>&1"] { return run(command); });
    pumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return reply.get();
}

TEST(TrayRig, TheProgramRegistersItsStatusItemWithTooltipAndAMenuOpeningWithOpenTalvane) {
    application();
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    StandInWatcher watcher(bus.address());
    rig::Program program = start(bus, display, {"--no-panel"});
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
    const std::string item = watcher.items.front();

    const std::string tooltip = dbusSend(bus, "--dest=" + item +
                                                  " /StatusNotifierItem org.freedesktop.DBus.Properties.Get "
                                                  "string:org.kde.StatusNotifierItem string:ToolTip");
    EXPECT_NE(tooltip.find("Talvane \u2014 "), std::string::npos) << tooltip;

    const std::string menuPath = dbusSend(bus, "--dest=" + item +
                                                   " /StatusNotifierItem org.freedesktop.DBus.Properties.Get "
                                                   "string:org.kde.StatusNotifierItem string:Menu");
    const auto quote = menuPath.find("object path \"");
    ASSERT_NE(quote, std::string::npos) << menuPath;
    const std::string path = menuPath.substr(quote + 13, menuPath.find('"', quote + 13) - quote - 13);
    const std::string layout = dbusSend(bus, "--dest=" + item + " " + path +
                                                 " com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:");
    const auto open = layout.find("Open Talvane");
    const auto check = layout.find("Check my mic");
    const auto quit = layout.find("Quit Talvane");
    ASSERT_NE(open, std::string::npos) << layout;
    EXPECT_LT(open, check);
    EXPECT_LT(check, quit);
    EXPECT_NE(quit, std::string::npos);
}

TEST(TrayRig, ASecondCopyEndsWithStatusZeroAndTheFirstShowsItsPanel) {
    application();
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    const Screen screen(display);
    ASSERT_TRUE(screen.connected());
    StandInWatcher watcher(bus.address());
    rig::Program first = start(bus, display, {"--no-panel"});
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000));
    EXPECT_EQ(shownPanels(screen), 0);

    rig::Program second = start(bus, display, {});
    // The stand-in watcher must go on answering the first copy meanwhile.
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 1; }, 30000)) << "the first copy shows one panel";
    EXPECT_EQ(watcher.items.size(), 1u) << "the second copy made no status item";
}

// The run has no sound server, and waiting for one costs it about 5 s on a
// quiet machine; a busy one may take several times as long.
constexpr int startMilliseconds = 60000;

// A program of the desktop's beside ours on the display, ended by its pid.
class Beside {
public:
    Beside(const Display& display, std::vector<std::string> arguments) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("DISPLAY", display.name().c_str(), 1);
            std::freopen("/dev/null", "w", stderr);
            std::vector<char*> argv;
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Beside() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

private:
    pid_t pid_ = -1;
};

// The tray the XEmbed test runs: at the right end of the screen's top edge.
constexpr int trayLeft = 1280 - 120;

// trayer, the XEmbed tray, along the top of the screen at its right end.
std::vector<std::string> trayer() {
    return {"trayer",   "--edge",  "top",
            "--align",  "right",   "--widthtype",
            "pixel",    "--width", std::to_string(1280 - trayLeft),
            "--height", "24"};
}

// The middle of our icon's window once it sits in that tray.
std::optional<std::pair<int, int>> trayIcon(const Screen& screen) {
    for (const Window& w : screen.windows())
        if (w.name == "Talvane" && w.instance == "talvane" && w.height <= 32 && w.y < 32 && w.x >= trayLeft)
            return std::pair{w.x + w.width / 2, w.y + w.height / 2};
    return std::nullopt;
}

TEST(TrayRig, WithNoTrayThePanelComesAtOnceStaysUpAndATrayThatComesLaterIsTakenUp) {
    application();
    for (const bool xembed : {false, true}) {
        SCOPED_TRACE(xembed ? "an XEmbed tray comes" : "a StatusNotifierItem host comes");
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        const Screen screen(display);
        ASSERT_TRUE(screen.connected());
        rig::Program program = start(bus, display, {"--no-panel", "--exit-after", "60"});
        // The panel is the way in, whatever --no-panel says.
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 1; }, startMilliseconds));
        EXPECT_TRUE(xdotool(display, "mousemove 5 790 click 1"));
        EXPECT_FALSE(pumpUntil([&] { return shownPanels(screen) == 0; }, 3000))
            << "a click elsewhere hid the only way in";

        std::optional<StandInWatcher> watcher;
        std::optional<Beside> tray;
        if (xembed) {
            tray.emplace(display, trayer());
            EXPECT_TRUE(pumpUntil([&] { return trayIcon(screen).has_value(); }, 30000)) << "no icon in the tray";
        } else {
            watcher.emplace(bus.address());
            EXPECT_TRUE(pumpUntil([&] { return !watcher->items.empty(); }, 30000)) << "no status item registered";
        }
        // The panel's window is made anew as a tray's window, so it may be away
        // for a moment; it comes back by itself.
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 1; }, 30000))
            << "the panel stays up as the icon comes";
        // With the icon there to bring it back, a click elsewhere hides the panel again.
        EXPECT_TRUE(xdotool(display, "mousemove 5 790 click 1"));
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 0; }, 30000));

        program.signal(SIGTERM);
        EXPECT_EQ(exitStatus(program), 0);
    }
}

TEST(TrayRig, AnXEmbedTrayTakesTheIconAtOnceAndEveryClickButTheRightOneTogglesThePanelOnce) {
    application();
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    const Screen screen(display);
    ASSERT_TRUE(screen.connected());
    Beside tray(display, trayer());
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto windows = screen.windows();
            return std::any_of(windows.begin(), windows.end(),
                               [](const Window& w) { return w.instance == "panel" && w.windowClass == "trayer"; });
        },
        30000));
    rig::Program program = start(bus, display, {"--no-panel"});
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = trayIcon(screen)).has_value(); }, startMilliseconds))
        << "no icon in the tray";
    EXPECT_EQ(shownPanels(screen), 0) << "with a tray the panel waits for a click";

    const std::string at = std::to_string(icon->first) + " " + std::to_string(icon->second);
    // The panels shown once the clicks have toggled the panel to `expected`,
    // and a second toggle, had there been one, has had time to show.
    const auto clicks = [&](const std::string& what, int expected) {
        EXPECT_TRUE(xdotool(display, "mousemove " + at + " " + what));
        pumpUntil([&] { return shownPanels(screen) == expected; }, 30000);
        pumpUntil([] { return false; }, 1200);
        return shownPanels(screen);
    };
    EXPECT_EQ(clicks("click 1", 1), 1) << "a click shows the panel";
    EXPECT_EQ(clicks("click 1", 0), 0) << "and the next hides it";
    EXPECT_EQ(clicks("click --repeat 2 --delay 80 1", 1), 1) << "a double click shows it, once";
    EXPECT_EQ(clicks("click --repeat 2 --delay 80 1", 0), 0) << "and hides it, once";
    EXPECT_EQ(clicks("click 2", 1), 1) << "a middle click shows it";
    EXPECT_EQ(clicks("click 2", 0), 0) << "and hides it";
}

TEST(TrayRig, AReportRunShowsItsPanelUnlessToldNotTo) {
    application();
    struct Case {
        std::vector<std::string> options;
        int panels;
    };
    for (const auto& c :
         {Case{{"--panel"}, 1}, Case{{"--pinned", "--start-check"}, 1}, Case{{}, 1}, Case{{"--no-panel"}, 0}}) {
        SCOPED_TRACE(c.options.empty() ? std::string("no panel option") : c.options.front());
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        const Screen screen(display);
        ASSERT_TRUE(screen.connected());
        std::vector<std::string> arguments{"--report", bus.folder() + "/report.jsonl"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        rig::Program program = start(bus, display, arguments);
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(bus.folder() + "/report.jsonl"); }, 60000));
        if (c.panels > 0)
            EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == c.panels; }, 30000));
        else
            EXPECT_FALSE(pumpUntil([&] { return shownPanels(screen) > 0; }, 3000));
        program.signal(SIGTERM);
        EXPECT_EQ(exitStatus(program), 0);
    }
}

TEST(TrayRig, AnExitAfterOfZeroOrLessEndsATrayRunAsSoonAsItStarted) {
    application();
    for (const std::string after : {"0", "-1"}) {
        SCOPED_TRACE(after);
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        rig::Program program = start(bus, display, {"--no-panel", "--exit-after", after});
        EXPECT_EQ(exitStatus(program, 60000), 0) << "the run did not end by itself";
    }
}

// The left edge of the shown panel, or -1 with none shown.
int panelLeft(const Screen& screen) {
    for (const Window& w : screen.windows())
        if (w.viewable && w.name == "Talvane" && w.width == 560) return w.x;
    return -1;
}

TEST(TrayRig, ActivatingTheItemShowsThePanelAndAClickElsewhereHidesItUnlessPinned) {
    application();
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        const Screen screen(display);
        ASSERT_TRUE(screen.connected());
        StandInWatcher watcher(bus.address());
        std::vector<std::string> arguments{"--no-panel"};
        if (pinned) arguments.insert(arguments.begin(), "--pinned");
        rig::Program program = start(bus, display, arguments);
        ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
        EXPECT_EQ(shownPanels(screen), 0);

        const std::string reply = dbusSend(bus, "--dest=" + watcher.items.front() +
                                                    " /StatusNotifierItem org.kde.StatusNotifierItem.Activate "
                                                    "int32:600 int32:10");
        EXPECT_EQ(reply.find("Error"), std::string::npos) << reply;
        int left = -1;
        ASSERT_TRUE(pumpUntil([&] { return (left = panelLeft(screen)) >= 0; }, 30000)) << "no panel shown";
        EXPECT_EQ(shownPanels(screen), 1);

        // The screen is 1280 wide and the panel 560: one of its ends is clear.
        const int x = left > 600 ? 5 : 1275;
        EXPECT_TRUE(xdotool(display, "mousemove " + std::to_string(x) + " 400 click 1"));
        if (!pinned) {
            EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 0; }, 30000)) << "the click left it up";
        } else {
            EXPECT_FALSE(pumpUntil([&] { return shownPanels(screen) == 0; }, 3000)) << "a pinned panel went";
        }
    }
}

// The lines of a text file.
std::size_t lineCount(const std::string& path) {
    const std::string text = rig::readFile(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(TrayRig, AMutedMicInACallShowsTheBubbleAndPostsTheFindingOncePerCall) {
    application();
    Rig rig;
    rig.pactl({"set-source-mute", "usbmic", "1"});
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    const Screen screen(display);
    ASSERT_TRUE(screen.connected());
    StandInWatcher watcher(bus.address());
    StandInNotificationServer notifications(bus.address(), {QStringLiteral("body")});
    // Notifications are off until the user turns them on; this user has.
    std::filesystem::create_directories(bus.folder() + "/config/talvane");
    std::ofstream(bus.folder() + "/config/talvane/org.talvane.Talvane.json") << R"({"notifications":true})"
                                                                             << "\n";
    rig::Program program = start(bus, display, {"--no-panel"}, rig.server());
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
    EXPECT_EQ(shownWindows(screen, bubbleWidth), 0);

    pid_t call = rig.startApp("FakeCall", "usbmic");
    EXPECT_TRUE(pumpUntil([&] { return shownWindows(screen, bubbleWidth) == 1; }, 30000)) << "no bubble shown";
    EXPECT_EQ(shownPanels(screen), 0) << "the bubble comes without the panel";
    ASSERT_TRUE(pumpUntil([&] { return !notifications.calls.empty(); }, 30000)) << "no notification posted";

    Context context;
    context.device.name = rig.options().mics.front().description;
    const Finding muted = Hints::finding(Issue::muted, Meters(), context);
    const auto first = notifications.calls.front();
    EXPECT_EQ(first.appName, "Talvane");
    EXPECT_EQ(first.replacesID, 0u);
    EXPECT_EQ(first.summary, muted.title);
    EXPECT_EQ(first.body, muted.hint);

    // The call's end is written to the history; a new call may tell the user
    // again, in place of the last call's notification.
    rig.stop(call);
    const std::string history = bus.folder() + "/data/Talvane/history.jsonl";
    ASSERT_TRUE(pumpUntil([&] { return lineCount(history) >= 2; }, 30000)) << "the call did not end";
    EXPECT_EQ(notifications.calls.size(), 1u) << "one notification per issue and call";
    call = rig.startApp("FakeCall", "usbmic");
    ASSERT_TRUE(pumpUntil([&] { return notifications.calls.size() == 2; }, 30000)) << "the next call posted nothing";
    const auto& second = notifications.calls.back();
    EXPECT_EQ(second.replacesID, first.answeredID);
    EXPECT_EQ(second.summary, muted.title);
    EXPECT_EQ(second.body, muted.hint);
    rig.stop(call);
}

TEST(TrayRig, APoorMicBlinksTheIconWithAtMostTwoIconsASecond) {
    application();
    Rig rig;
    rig.pactl({"set-source-mute", "usbmic", "1"});
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    const Screen screen(display);
    ASSERT_TRUE(screen.connected());
    StandInWatcher watcher(bus.address());
    rig::Program program = start(bus, display, {"--no-panel"}, rig.server());
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
    dbus::Bus listener(bus.address());
    int icons = 0;
    dbus::SignalReceiver newIcon;
    newIcon.onSignal = [&](const QDBusMessage&) { ++icons; };
    ASSERT_TRUE(listener.connection().connect(QString::fromStdString(watcher.items.front()),
                                              QStringLiteral("/StatusNotifierItem"),
                                              QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewIcon"),
                                              &newIcon, SLOT(receive(QDBusMessage))));

    const pid_t call = rig.startApp("FakeCall", "usbmic");
    // The muted mic is poor: the bubble says so, and the icon blinks from then on.
    ASSERT_TRUE(pumpUntil([&] { return shownWindows(screen, bubbleWidth) == 1; }, 30000)) << "no bubble shown";
    ASSERT_TRUE(pumpUntil([&] { return icons > 0; }, 30000)) << "the icon does not blink";
    // Counted over 5 s on the test's clock: never faster than two a second,
    // however the machine keeps up.
    icons = 0;
    pumpUntil([] { return false; }, 5000);
    EXPECT_LE(icons, 11) << "icons sent in 5 s";
    // And it goes on blinking: six more come, in their own time.
    icons = 0;
    EXPECT_TRUE(pumpUntil([&] { return icons >= 6; }, 30000)) << "the blink must show";
    rig.stop(call);
}

} // namespace
} // namespace talvane
