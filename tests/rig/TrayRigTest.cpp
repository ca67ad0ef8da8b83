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

// The program as a user starts it from the desktop, on the private bus and
// display, with folders of its own and, unless given one, no sound server.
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

// The shown windows of the program that are `width` wide.
int shownWindows(const Display& display, int width) {
    const std::string ids =
        run("DISPLAY=" + display.name() + " xdotool search --onlyvisible --name '^Talvane$' 2>/dev/null");
    int shown = 0;
    std::size_t start = 0;
    while (start < ids.size()) {
        const std::size_t end = ids.find('\n', start);
        const std::string id = ids.substr(start, end - start);
        if (!id.empty() && run("DISPLAY=" + display.name() + " xdotool getwindowgeometry " + id)
                                   .find("Geometry: " + std::to_string(width) + "x") != std::string::npos)
            ++shown;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return shown;
}

int shownPanels(const Display& display) { return shownWindows(display, 560); }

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
    StandInWatcher watcher(bus.address());
    rig::Program first = start(bus, display, {"--no-panel"});
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000));
    EXPECT_EQ(shownPanels(display), 0);

    rig::Program second = start(bus, display, {});
    // The stand-in watcher must go on answering the first copy meanwhile.
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_TRUE(pumpUntil([&] { return shownPanels(display) == 1; }, 10000)) << "the first copy shows one panel";
    EXPECT_EQ(watcher.items.size(), 1u) << "the second copy made no status item";
}

// The run has no sound server, and waiting for one costs it about 5 s.
constexpr int startMilliseconds = 12000;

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
std::optional<std::pair<int, int>> trayIcon(const Display& display) {
    const std::string tree = run("DISPLAY=" + display.name() + " xwininfo -root -tree 2>/dev/null");
    std::size_t at = 0;
    while ((at = tree.find("\"Talvane\": (\"talvane\"", at)) != std::string::npos) {
        const std::size_t end = tree.find('\n', at);
        const std::string line = tree.substr(at, end - at);
        at = end;
        // "...  22x22+0+0  +1257+1": the size, then the place on the screen.
        int w = 0, h = 0, x = 0, y = 0, ax = 0, ay = 0;
        const std::size_t size = line.find(")  ");
        if (size == std::string::npos ||
            std::sscanf(line.c_str() + size + 3, "%dx%d%d%d %d%d", &w, &h, &x, &y, &ax, &ay) != 6)
            continue;
        if (h <= 32 && ay < 32 && ax >= trayLeft) return std::pair{ax + w / 2, ay + h / 2};
    }
    return std::nullopt;
}

TEST(TrayRig, WithNoTrayThePanelComesAtOnceStaysUpAndATrayThatComesLaterIsTakenUp) {
    application();
    for (const bool xembed : {false, true}) {
        SCOPED_TRACE(xembed ? "an XEmbed tray comes" : "a StatusNotifierItem host comes");
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        rig::Program program = start(bus, display, {"--no-panel", "--exit-after", "60"});
        // The panel is the way in, whatever --no-panel says.
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(display) == 1; }, startMilliseconds));
        run("DISPLAY=" + display.name() + " xdotool mousemove 5 790 click 1");
        EXPECT_FALSE(pumpUntil([&] { return shownPanels(display) == 0; }, 3000))
            << "a click elsewhere hid the only way in";

        std::optional<StandInWatcher> watcher;
        std::optional<Beside> tray;
        if (xembed) {
            tray.emplace(display, trayer());
            EXPECT_TRUE(pumpUntil([&] { return trayIcon(display).has_value(); }, 10000)) << "no icon in the tray";
        } else {
            watcher.emplace(bus.address());
            EXPECT_TRUE(pumpUntil([&] { return !watcher->items.empty(); }, 10000)) << "no status item registered";
        }
        EXPECT_EQ(shownPanels(display), 1) << "the panel stays up as the icon comes";
        // With the icon there to bring it back, a click elsewhere hides the panel again.
        run("DISPLAY=" + display.name() + " xdotool mousemove 5 790 click 1");
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(display) == 0; }, 10000));

        program.signal(SIGTERM);
        EXPECT_EQ(exitStatus(program), 0);
    }
}

TEST(TrayRig, AnXEmbedTrayTakesTheIconAtOnceAndEveryClickButTheRightOneTogglesThePanelOnce) {
    application();
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    Beside tray(display, trayer());
    ASSERT_TRUE(pumpUntil(
        [&] {
            return run("DISPLAY=" + display.name() + " xwininfo -root -tree").find("(\"panel\" \"trayer\")") !=
                   std::string::npos;
        },
        10000));
    rig::Program program = start(bus, display, {"--no-panel"});
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = trayIcon(display)).has_value(); }, startMilliseconds))
        << "no icon in the tray";
    EXPECT_EQ(shownPanels(display), 0) << "with a tray the panel waits for a click";

    const std::string at = std::to_string(icon->first) + " " + std::to_string(icon->second);
    const auto clicks = [&](const std::string& what) {
        run("DISPLAY=" + display.name() + " xdotool mousemove " + at + " " + what);
        // Long enough for a second toggle to show.
        pumpUntil([] { return false; }, 1200);
        return shownPanels(display);
    };
    EXPECT_EQ(clicks("click 1"), 1) << "a click shows the panel";
    EXPECT_EQ(clicks("click 1"), 0) << "and the next hides it";
    EXPECT_EQ(clicks("click --repeat 2 --delay 80 1"), 1) << "a double click shows it, once";
    EXPECT_EQ(clicks("click --repeat 2 --delay 80 1"), 0) << "and hides it, once";
    EXPECT_EQ(clicks("click 2"), 1) << "a middle click shows it";
    EXPECT_EQ(clicks("click 2"), 0) << "and hides it";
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
        std::vector<std::string> arguments{"--report", bus.folder() + "/report.jsonl"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        rig::Program program = start(bus, display, arguments);
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(bus.folder() + "/report.jsonl"); }, 20000));
        if (c.panels > 0)
            EXPECT_TRUE(pumpUntil([&] { return shownPanels(display) == c.panels; }, 20000));
        else
            EXPECT_FALSE(pumpUntil([&] { return shownPanels(display) > 0; }, 3000));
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
        EXPECT_EQ(exitStatus(program, 15000), 0) << "the run did not end by itself";
    }
}

// The left edge of the shown panel, or -1 with none shown.
int panelLeft(const Display& display) {
    const std::string ids =
        run("DISPLAY=" + display.name() + " xdotool search --onlyvisible --name '^Talvane$' 2>/dev/null");
    std::size_t start = 0;
    while (start < ids.size()) {
        const std::size_t end = ids.find('\n', start);
        const std::string id = ids.substr(start, end - start);
        const std::string geometry =
            id.empty() ? std::string() : run("DISPLAY=" + display.name() + " xdotool getwindowgeometry " + id);
        const auto position = geometry.find("Position: ");
        if (geometry.find("Geometry: 560x") != std::string::npos && position != std::string::npos)
            return std::stoi(geometry.substr(position + 10));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return -1;
}

TEST(TrayRig, ActivatingTheItemShowsThePanelAndAClickElsewhereHidesItUnlessPinned) {
    application();
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        StandInWatcher watcher(bus.address());
        std::vector<std::string> arguments{"--no-panel"};
        if (pinned) arguments.insert(arguments.begin(), "--pinned");
        rig::Program program = start(bus, display, arguments);
        ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
        EXPECT_EQ(shownPanels(display), 0);

        const std::string reply = dbusSend(bus, "--dest=" + watcher.items.front() +
                                                    " /StatusNotifierItem org.kde.StatusNotifierItem.Activate "
                                                    "int32:600 int32:10");
        EXPECT_EQ(reply.find("Error"), std::string::npos) << reply;
        int left = -1;
        ASSERT_TRUE(pumpUntil([&] { return (left = panelLeft(display)) >= 0; }, 10000)) << "no panel shown";
        EXPECT_EQ(shownPanels(display), 1);

        // The screen is 1280 wide and the panel 560: one of its ends is clear.
        const int x = left > 600 ? 5 : 1275;
        run("DISPLAY=" + display.name() + " xdotool mousemove " + std::to_string(x) + " 400 click 1");
        if (!pinned) {
            EXPECT_TRUE(pumpUntil([&] { return shownPanels(display) == 0; }, 10000)) << "the click left it up";
        } else {
            EXPECT_FALSE(pumpUntil([&] { return shownPanels(display) == 0; }, 3000)) << "a pinned panel went";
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
    StandInWatcher watcher(bus.address());
    StandInNotificationServer notifications(bus.address(), {QStringLiteral("body")});
    // Notifications are off until the user turns them on; this user has.
    std::filesystem::create_directories(bus.folder() + "/config/talvane");
    std::ofstream(bus.folder() + "/config/talvane/org.talvane.Talvane.json") << R"({"notifications":true})"
                                                                             << "\n";
    rig::Program program = start(bus, display, {"--no-panel"}, rig.server());
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
    EXPECT_EQ(shownWindows(display, bubbleWidth), 0);

    pid_t call = rig.startApp("FakeCall", "usbmic");
    EXPECT_TRUE(pumpUntil([&] { return shownWindows(display, bubbleWidth) == 1; }, 30000)) << "no bubble shown";
    EXPECT_EQ(shownPanels(display), 0) << "the bubble comes without the panel";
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
    ASSERT_TRUE(pumpUntil([&] { return shownWindows(display, bubbleWidth) == 1; }, 30000)) << "no bubble shown";
    pumpUntil([] { return false; }, 1000);
    icons = 0;
    pumpUntil([] { return false; }, 5000);
    EXPECT_LE(icons, 11) << "icons sent in 5 s";
    EXPECT_GE(icons, 6) << "the blink must show";
    rig.stop(call);
}

} // namespace
} // namespace talvane
