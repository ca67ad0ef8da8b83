#pragma once

// The desktop of the tests that run the program on a real X server: a private
// Xvfb, a stand-in status-notifier watcher on the test's private bus, the
// desktop's own programs beside ours, and the windows read back over one X
// connection.

#include "platform/dbus/Bus.hpp"
#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/rig/Program.hpp"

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

namespace talvane::rig::desktop {

using testing::PrivateBus;
using testing::pumpUntil;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int panelWidth = 560;
// The alert bubble's card.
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
            const std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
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

inline std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// Whether xdotool did what it was told on the display.
inline bool xdotool(const Display& display, const std::string& arguments) {
    return std::system(("DISPLAY=" + display.name() + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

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
    std::string windowClass;
    Rect rect; // on the screen, without the window manager's frame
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
            // WM_CLASS holds the instance and the class, each ended by a NUL.
            window.instance = both.substr(0, both.find('\0'));
            if (both.size() > window.instance.size() + 1) {
                const std::string rest = both.substr(window.instance.size() + 1);
                window.windowClass = rest.substr(0, rest.find('\0'));
            }
            window.rect = {place->dst_x, place->dst_y, geometry->width, geometry->height};
            window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            found.push_back(window);
            collect(id, found);
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The program as a user starts it from the desktop, on the private bus and
// display, with folders of its own and, unless given one, no sound server.
inline Program start(const PrivateBus& bus, const Display& display, const std::vector<std::string>& arguments,
                     const std::string& soundServer = {}) {
    const std::string pulse = soundServer.empty() ? "unix:" + bus.folder() + "/no-sound-server" : soundServer;
    return Program(bus.folder() + "/config", arguments,
                   {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "DISPLAY=" + display.name(), "QT_QPA_PLATFORM",
                    "WAYLAND_DISPLAY", "HOME=" + bus.folder(), "XDG_DATA_HOME=" + bus.folder() + "/data",
                    "PULSE_SERVER=" + pulse});
}

// The program's exit status once it ends within `milliseconds`, the test's
// event loop running meanwhile; -1 when it does not.
inline int exitStatus(Program& program, int milliseconds = 20000) {
    int status = -1;
    pumpUntil([&] { return (status = program.wait(std::chrono::seconds(0))) != -1; }, milliseconds);
    return status;
}

// The program may ask the stand-in watcher while it answers, so the test's
// event loop keeps running meanwhile.
inline std::string dbusSend(const PrivateBus& bus, const std::string& rest) {
    auto reply = std::async(std::launch::async, [command = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                                           "' dbus-send --session --print-reply " + rest +
                                                           " 2>&1"] { return run(command); });
    pumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return reply.get();
}

// The XEmbed tray the tests run: trayer along the top of the screen at its
// right end, with any further options given.
constexpr int trayLeft = screenWidth - 120;
inline std::vector<std::string> trayer(const std::vector<std::string>& more = {}) {
    std::vector<std::string> command{"trayer",   "--edge",  "top",
                                     "--align",  "right",   "--widthtype",
                                     "pixel",    "--width", std::to_string(screenWidth - trayLeft),
                                     "--height", "24"};
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

// Our icon's window once it sits in that tray.
inline std::optional<Rect> trayIcon(const Screen& screen) {
    for (const Window& w : screen.windows())
        if (w.viewable && w.name == "Talvane" && w.instance == "talvane" && w.rect.height <= 32 && w.rect.y < 32 &&
            w.rect.x >= trayLeft)
            return w.rect;
    return std::nullopt;
}

// The lines of a text file.
inline std::size_t lineCount(const std::string& path) {
    const std::string text = readFile(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace talvane::rig::desktop
