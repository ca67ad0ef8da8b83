// Where the program's windows land on a real X server: the panel, the alert
// bubbles and the recordings window, with and without a window manager and a
// tray, each clear of what the user needs to reach.

#include "platform/dbus/Bus.hpp"
#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace talvane {
namespace {

using testing::application;
using testing::PrivateBus;
using testing::pumpUntil;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int panelWidth = 560;
constexpr int bubbleWidth = 300;
// The run has no sound server unless the test starts one, and waiting for
// one costs it about 5 s.
constexpr int startMilliseconds = 20000;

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

// A private X server, ended by its pid. It picks a free display number
// itself and says which.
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
            const std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                     nullptr);
            ::_exit(127);
        }
        ::close(pipe[1]);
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
    bool up() const { return number_ >= 0 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number_)); }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    int number_ = -1;
    pid_t pid_ = -1;
};

// A program of the desktop's beside ours on the display, ended by its pid.
class Beside {
public:
    Beside(const Display& display, std::vector<std::string> arguments) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("DISPLAY", display.name().c_str(), 1);
            // The window manager and the tray must not find anyone's session bus.
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvane-test-bus", 1);
            std::freopen("/dev/null", "w", stderr);
            std::freopen("/dev/null", "w", stdout);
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

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool intersects(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
    bool inside(const Rect& o) const { return x >= o.x && y >= o.y && right() <= o.right() && bottom() <= o.bottom(); }
    friend void PrintTo(const Rect& r, std::ostream* out) { *out << r.text(); }
    std::string text() const {
        std::ostringstream out;
        out << "(" << x << ", " << y << ") " << width << " x " << height;
        return out.str();
    }
    bool operator==(const Rect&) const = default;
};

// A window of the display as the test sees it.
struct Window {
    std::uint32_t id = 0;
    std::string name;
    std::string instance;
    Rect rect; // on the screen, without the window manager's frame
    bool viewable = false;
};

// The display as the test reads it, over the one connection it keeps open
// (connecting anew for every look would race the program's own connection).
class Screen {
public:
    explicit Screen(const Display& display) {
        for (int attempt = 0; attempt < 20 && !connected(); ++attempt) {
            if (connection_) ::xcb_disconnect(connection_);
            connection_ = ::xcb_connect(display.name().c_str(), nullptr);
            if (!connected()) ::usleep(50'000);
        }
        if (!connected()) return;
        root_ = ::xcb_setup_roots_iterator(::xcb_get_setup(connection_)).data->root;
    }
    ~Screen() {
        if (connection_) ::xcb_disconnect(connection_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return connection_ && ::xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const std::string& name) const {
        const Owned<xcb_intern_atom_reply_t> reply(
            ::xcb_intern_atom_reply(
                connection_, ::xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A property of 32-bit values; empty when it is not set.
    std::vector<std::uint32_t> numbers(xcb_window_t window, const std::string& name) const {
        const Owned<xcb_get_property_reply_t> reply(
            ::xcb_get_property_reply(
                connection_, ::xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                nullptr),
            &std::free);
        if (!reply || reply->format != 32) return {};
        const auto* data = static_cast<const std::uint32_t*>(::xcb_get_property_value(reply.get()));
        return {data, data + ::xcb_get_property_value_length(reply.get()) / 4};
    }

    // Every window under the root, parents before their children.
    std::vector<Window> windows() const {
        std::vector<Window> found;
        if (connected()) collect(root_, found);
        return found;
    }

    // The usable area the window manager announces; the whole screen without one.
    Rect workArea() const {
        const auto area = numbers(root_, "_NET_WORKAREA");
        if (area.size() < 4) return {0, 0, screenWidth, screenHeight};
        return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                static_cast<int>(area[3])};
    }

    // The window with its window manager's frame, once the frame is known.
    std::optional<Rect> framed(const Window& window) const {
        const auto extents = numbers(window.id, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
        if (extents.size() != 4) return std::nullopt;
        const auto [left, right, top, bottom] =
            std::array<int, 4>{static_cast<int>(extents[0]), static_cast<int>(extents[1]), static_cast<int>(extents[2]),
                               static_cast<int>(extents[3])};
        return Rect{window.rect.x - left, window.rect.y - top, window.rect.width + left + right,
                    window.rect.height + top + bottom};
    }

    std::uint32_t activeWindow() const {
        const auto active = numbers(root_, "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }

private:
    template <typename Reply>
    using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

    std::string text(xcb_window_t window, xcb_atom_t name) const {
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
            window.id = id;
            window.name = text(id, atom("_NET_WM_NAME"));
            if (window.name.empty()) window.name = text(id, XCB_ATOM_WM_NAME);
            const std::string both = text(id, XCB_ATOM_WM_CLASS);
            window.instance = both.substr(0, both.find('\0'));
            window.rect = {place->dst_x, place->dst_y, geometry->width, geometry->height};
            window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            found.push_back(window);
            collect(id, found);
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The program's shown windows of a width: the panel is 560 wide, a bubble 300.
std::vector<Window> shown(const Screen& screen, int width) {
    std::vector<Window> found;
    for (const Window& w : screen.windows())
        if (w.viewable && w.name == "Talvane" && w.rect.width == width) found.push_back(w);
    return found;
}

std::optional<Window> shownPanel(const Screen& screen) {
    const auto panels = shown(screen, panelWidth);
    if (panels.size() != 1) return std::nullopt;
    return panels.front();
}

// A dock along the top of the screen that reserves `height` pixels, as a
// desktop's bar does: a client of its own, ended by its pid.
class Dock {
public:
    Dock(const Display& display, int height) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        xcb_connection_t* c = ::xcb_connect(display.name().c_str(), nullptr);
        if (::xcb_connection_has_error(c) != 0) ::_exit(1);
        const auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* reply = ::xcb_intern_atom_reply(
                c, ::xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(reply);
            return a;
        };
        const xcb_screen_t* s = ::xcb_setup_roots_iterator(::xcb_get_setup(c)).data;
        const xcb_window_t dock = ::xcb_generate_id(c);
        ::xcb_create_window(c, XCB_COPY_FROM_PARENT, dock, s->root, 0, 0, screenWidth,
                            static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0,
                            nullptr);
        const xcb_atom_t dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
        ::xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                              &dockType);
        // left, right, top, bottom, then where each starts and ends.
        const std::array<std::uint32_t, 12> strut{
            0, 0, static_cast<std::uint32_t>(height), 0, 0, 0, 0, 0, 0, screenWidth - 1, 0, 0};
        ::xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                              strut.size(), strut.data());
        ::xcb_map_window(c, dock);
        ::xcb_flush(c);
        // It lives as long as its connection.
        for (;;) ::pause();
    }
    ~Dock() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Dock(const Dock&) = delete;
    Dock& operator=(const Dock&) = delete;

private:
    pid_t pid_ = -1;
};

// The program as a user starts it from the desktop, on the private bus and
// display, with folders of its own.
rig::Program start(const PrivateBus& bus, const Display& display, const std::vector<std::string>& arguments,
                   const std::string& soundServer = {}) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("HOME", bus.folder().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (bus.folder() + "/data").c_str(), 1);
    const std::string pulse = soundServer.empty() ? "unix:" + bus.folder() + "/no-sound-server" : soundServer;
    ::setenv("PULSE_SERVER", pulse.c_str(), 1);
    return rig::Program(bus.folder() + "/config", arguments);
}

bool xdotool(const Display& display, const std::string& arguments) {
    return std::system(("DISPLAY=" + display.name() + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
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

// A window manager that frames windows with a title bar.
std::vector<std::string> openbox() { return {"openbox", "--sm-disable"}; }

// It names itself early in its start, and announces the work area once it
// manages windows.
bool managerUp(const Screen& screen) {
    return pumpUntil(
        [&] {
            return !screen.numbers(screen.root(), "_NET_SUPPORTING_WM_CHECK").empty() &&
                   !screen.numbers(screen.root(), "_NET_WORKAREA").empty();
        },
        10000);
}

// The no-tray panel is an ordinary window: the window manager's frame, its
// title bar included, must be on screen and clear of the desktop's bars.
TEST(TrayPlacementRig, WithNoTrayThePanelsWholeFrameIsInsideTheWorkArea) {
    application();
    for (const int reserved : {0, 24}) {
        SCOPED_TRACE(reserved == 0 ? "nothing reserved" : "a bar reserves the top 24 pixels");
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        const Screen screen(display);
        ASSERT_TRUE(screen.connected());
        // The bar is there before the window manager, which takes up every
        // window already on screen as it starts.
        std::optional<Dock> dock;
        if (reserved > 0) {
            dock.emplace(display, reserved);
            ASSERT_TRUE(pumpUntil(
                [&] {
                    const auto windows = screen.windows();
                    return std::any_of(windows.begin(), windows.end(), [&](const Window& w) {
                        return w.viewable && w.rect == Rect{0, 0, screenWidth, reserved};
                    });
                },
                10000))
                << "no bar";
        }
        Beside manager(display, openbox());
        ASSERT_TRUE(managerUp(screen)) << "no window manager";
        ASSERT_TRUE(pumpUntil([&] { return screen.workArea().y == reserved; }, 10000))
            << "the work area is " << screen.workArea().text();
        const Rect area = screen.workArea();

        // No StatusNotifierItem host on the bus and no XEmbed tray.
        rig::Program program = start(bus, display, {"--no-panel", "--exit-after", "60"});
        std::optional<Rect> frame;
        const bool inside = pumpUntil(
            [&] {
                const auto panel = shownPanel(screen);
                if (!panel) return false;
                frame = screen.framed(*panel);
                return frame && frame->inside(area) && frame->height > panel->rect.height;
            },
            startMilliseconds);
        EXPECT_TRUE(inside) << "the frame " << (frame ? frame->text() : "never shown") << ", the work area "
                            << area.text();
        program.signal(SIGTERM);
        program.wait(std::chrono::seconds(20));
    }
}

// The tray the XEmbed cases run: trayer at the right end of the top edge,
// reserving no room (nothing on this display would honour it: there is no
// window manager).
constexpr int trayLeft = screenWidth - 120;
std::vector<std::string> trayer() {
    return {"trayer", "--edge",   "top", "--align",           "right", "--widthtype", "pixel", "--width",
            "120",    "--height", "24",  "--SetPartialStrut", "false"};
}

std::optional<Rect> trayIcon(const Screen& screen) {
    for (const Window& w : screen.windows())
        if (w.viewable && w.name == "Talvane" && w.instance == "talvane" && w.rect.height <= 32 && w.rect.y < 32 &&
            w.rect.x >= trayLeft)
            return w.rect;
    return std::nullopt;
}

std::size_t lineCount(const std::string& path) {
    const std::string text = rig::readFile(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A tray drawn over the screen, reserving nothing: the first-launch panel
// comes before the icon's place is known and must land where no icon can
// be; the live and call-ended bubbles, with the icon's place known, must
// keep clear of it.
TEST(TrayPlacementRig, ThePanelAndTheBubblesKeepClearOfTheIconOfATrayThatReservesNoRoom) {
    application();
    Rig rig;
    rig.pactl({"set-source-mute", "usbmic", "1"});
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
                               [](const Window& w) { return w.viewable && w.instance == "panel"; });
        },
        10000))
        << "no tray";

    // A first launch: the panel comes up by itself.
    rig::Program program = start(bus, display, {}, rig.server());
    std::optional<Rect> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = trayIcon(screen)).has_value(); }, startMilliseconds))
        << "no icon in the tray";
    std::optional<Window> panel;
    ASSERT_TRUE(pumpUntil([&] { return (panel = shownPanel(screen)).has_value(); }, startMilliseconds));
    EXPECT_FALSE(panel->rect.intersects(*icon))
        << "the panel " << panel->rect.text() << " covers the icon " << icon->text();

    // A click elsewhere hides it; a call with the muted mic brings the live
    // bubble, and its end the call-ended one.
    EXPECT_TRUE(xdotool(display, "mousemove 5 790 click 1"));
    ASSERT_TRUE(pumpUntil([&] { return shown(screen, panelWidth).empty(); }, 10000));
    // Every bubble is a window of its own: the ids tell the live bubble from
    // the call-ended one.
    std::vector<Window> bubbles;
    const auto watchBubbles = [&] {
        for (const Window& w : shown(screen, bubbleWidth)) {
            const bool known = std::any_of(bubbles.begin(), bubbles.end(),
                                           [&](const Window& b) { return b.id == w.id && b.rect == w.rect; });
            if (!known) bubbles.push_back(w);
        }
    };
    const pid_t call = rig.startApp("FakeCall", "usbmic");
    ASSERT_TRUE(pumpUntil(
        [&] {
            watchBubbles();
            return !bubbles.empty();
        },
        30000))
        << "no live bubble";
    rig.stop(call);
    const std::string history = bus.folder() + "/data/Talvane/history.jsonl";
    ASSERT_TRUE(pumpUntil(
        [&] {
            watchBubbles();
            return lineCount(history) >= 2;
        },
        30000))
        << "the call did not end";

    // A call with speech ends with a score, and so with the call-ended bubble.
    rig.pactl({"set-source-mute", "usbmic", "0"});
    const std::string voice = bus.folder() + "/call.wav";
    ASSERT_EQ(std::system(("sox -m '" TALVANE_TEST_DATA "/speech.flac' '|sox -n -r 48000 -c 1 -p synth 14 pinknoise "
                           "vol 0.003' '" +
                           voice + "'")
                              .c_str()),
              0);
    const pid_t feed = rig.feed("usbmic", voice);
    const pid_t talk = rig.startApp("FakeCall", "usbmic");
    EXPECT_TRUE(pumpUntil(
        [&] {
            watchBubbles();
            return ::waitpid(feed, nullptr, WNOHANG) == feed;
        },
        60000))
        << "the speech did not end";
    std::vector<std::uint32_t> before;
    for (const Window& b : bubbles) before.push_back(b.id);
    rig.stop(talk);
    EXPECT_TRUE(pumpUntil(
        [&] {
            watchBubbles();
            return std::any_of(bubbles.begin(), bubbles.end(), [&](const Window& b) {
                return std::find(before.begin(), before.end(), b.id) == before.end();
            });
        },
        30000))
        << "no call-ended bubble";
    for (const Window& bubble : bubbles)
        EXPECT_FALSE(bubble.rect.intersects(*icon))
            << "a bubble " << bubble.rect.text() << " covers the icon " << icon->text();
    program.signal(SIGTERM);
    program.wait(std::chrono::seconds(20));
}

// A StatusNotifierItem host tells nothing of where the icon is: the panel
// shown at launch is placed by the desktop's bars alone, and the pointer
// resting somewhere at launch must not move it, then or later.
TEST(TrayPlacementRig, WithAStatusNotifierHostThePanelIsPlacedTheSameWhereverThePointerRests) {
    application();
    std::vector<Rect> atLaunch;
    std::vector<Rect> reopened;
    for (const auto& [x, y] : {std::pair{1270, 67}, std::pair{640, 400}}) {
        SCOPED_TRACE("the pointer at " + std::to_string(x) + ", " + std::to_string(y));
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        const Screen screen(display);
        ASSERT_TRUE(screen.connected());
        StandInWatcher watcher(bus.address());
        ASSERT_TRUE(xdotool(display, "mousemove " + std::to_string(x) + " " + std::to_string(y)));
        rig::Program program = start(bus, display, {"--panel"});
        std::optional<Window> panel;
        ASSERT_TRUE(pumpUntil([&] { return (panel = shownPanel(screen)).has_value(); }, startMilliseconds));
        ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
        atLaunch.push_back(panel->rect);

        // Hidden by a click elsewhere, then opened again from the icon's menu
        // with the pointer in the middle of the screen.
        EXPECT_TRUE(xdotool(display, "mousemove 5 790 click 1"));
        ASSERT_TRUE(pumpUntil([&] { return !shownPanel(screen).has_value(); }, 10000)) << "the click left it up";
        EXPECT_TRUE(xdotool(display, "mousemove 640 400"));
        const std::string item = "--dest=" + watcher.items.front() + " ";
        const std::string menu = dbusSend(bus, item + "/StatusNotifierItem org.freedesktop.DBus.Properties.Get "
                                                      "string:org.kde.StatusNotifierItem string:Menu");
        const auto quote = menu.find("object path \"");
        ASSERT_NE(quote, std::string::npos) << menu;
        const std::string path = menu.substr(quote + 13, menu.find('"', quote + 13) - quote - 13);
        const std::string layout =
            dbusSend(bus, item + path + " com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:");
        // Each entry's id comes before its properties.
        const auto label = layout.find("Open Talvane");
        ASSERT_NE(label, std::string::npos) << layout;
        const auto id = layout.rfind("int32 ", label);
        ASSERT_NE(id, std::string::npos) << layout;
        const std::string reply = dbusSend(
            bus, item + path + " com.canonical.dbusmenu.Event int32:" + std::to_string(std::atoi(&layout[id + 6])) +
                     " string:clicked variant:int32:0 uint32:0");
        EXPECT_EQ(reply.find("Error"), std::string::npos) << reply;
        ASSERT_TRUE(pumpUntil([&] { return (panel = shownPanel(screen)).has_value(); }, 10000));
        reopened.push_back(panel->rect);
        program.signal(SIGTERM);
        program.wait(std::chrono::seconds(20));
    }
    ASSERT_EQ(atLaunch.size(), 2u);
    EXPECT_EQ(atLaunch[0], atLaunch[1]) << atLaunch[0].text() << " against " << atLaunch[1].text();
    EXPECT_EQ(reopened[0], atLaunch[0]) << reopened[0].text();
    EXPECT_EQ(reopened[1], atLaunch[1]) << reopened[1].text();
}

// The recordings window opened from the panel's header comes in front of
// everything, the floating panel included, and takes the focus.
TEST(TrayPlacementRig, TheRecordingsWindowOpenedFromThePanelIsInFrontAndFocused) {
    application();
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    const Screen screen(display);
    ASSERT_TRUE(screen.connected());
    Beside manager(display, openbox());
    ASSERT_TRUE(managerUp(screen)) << "no window manager";
    StandInWatcher watcher(bus.address());
    // A first launch: the panel comes up by itself, unpinned.
    rig::Program program = start(bus, display, {});
    std::optional<Window> panel;
    ASSERT_TRUE(pumpUntil([&] { return (panel = shownPanel(screen)).has_value(); }, startMilliseconds));
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";

    // The header's buttons sit at its right end: settings, pin, then the
    // recordings list, each 37 pixels apart, 33 below the panel's top.
    const int bx = panel->rect.right() - 110;
    const int by = panel->rect.y + 33;
    EXPECT_TRUE(xdotool(display, "mousemove " + std::to_string(bx) + " " + std::to_string(by) + " click 1"));
    std::optional<Window> recordings;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const Window& w : screen.windows())
                if (w.viewable && w.name == "Recordings") recordings = w;
            return recordings.has_value();
        },
        10000))
        << "no recordings window";
    EXPECT_TRUE(pumpUntil([&] { return screen.activeWindow() == recordings->id; }, 10000))
        << "the recordings window has no focus";
    for (const Window& w : shown(screen, panelWidth))
        EXPECT_FALSE(w.rect.intersects(recordings->rect))
            << "the panel " << w.rect.text() << " covers the recordings window " << recordings->rect.text();
    program.signal(SIGTERM);
    program.wait(std::chrono::seconds(20));
}

} // namespace
} // namespace talvane
