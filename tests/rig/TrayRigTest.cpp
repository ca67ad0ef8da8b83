#include "core/diagnosis/Hints.hpp"
#include "platform/dbus/SignalReceiver.hpp"
#include "tests/rig/Rig.hpp"
#include "tests/rig/XDesktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvane {
namespace {

using namespace rig::desktop;
using testing::application;
using testing::StandInNotificationServer;

// The program's shown windows that are `width` wide.
int shownWindows(const Screen& screen, int width) {
    // The window list is taken once, so the count comes from a single snapshot.
    const auto windows = screen.windows();
    return static_cast<int>(std::count_if(windows.begin(), windows.end(), [&](const Window& w) {
        // Only viewable windows titled "Talvane" count, and the width alone tells a panel
        // (panelWidth) from a bubble (bubbleWidth).
        return w.viewable && w.name == "Talvane" && w.rect.width == width;
    }));
}

int shownPanels(const Screen& screen) { return shownWindows(screen, panelWidth); }

TEST(TrayRig, TheProgramRegistersItsStatusItemWithTooltipAndAMenuOpeningWithOpenTalvane) {
    application();
    PrivateBus bus;
    Display display;
    ASSERT_TRUE(display.up());
    StandInWatcher watcher(bus.address());
    // With --no-panel nothing is shown, so this test checks only the status item and its menu.
    rig::Program program = start(bus, display, {"--no-panel"});
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
    const std::string item = watcher.items.front();

    // The ToolTip property is read as printed text and searched for "Talvane — " (an em dash), the
    // start of the tooltip's title.
    const std::string tooltip = dbusSend(bus, "--dest=" + item +
                                                  " /StatusNotifierItem org.freedesktop.DBus.Properties.Get "
                                                  "string:org.kde.StatusNotifierItem string:ToolTip");
    EXPECT_NE(tooltip.find("Talvane \u2014 "), std::string::npos) << tooltip;

    const std::string menuPath = dbusSend(bus, "--dest=" + item +
                                                   " /StatusNotifierItem org.freedesktop.DBus.Properties.Get "
                                                   "string:org.kde.StatusNotifierItem string:Menu");
    // The reply prints the Menu property as `object path "<path>"`. The 13 skipped characters are
    // `object path "`, so the substring runs from just after the opening quote to the next quote:
    // `object path "/Menu"` gives "/Menu".
    const auto quote = menuPath.find("object path \"");
    ASSERT_NE(quote, std::string::npos) << menuPath;
    const std::string path = menuPath.substr(quote + 13, menuPath.find('"', quote + 13) - quote - 13);
    // GetLayout from the root item 0 with depth -1 and an empty property list asks for the whole
    // menu tree with every property.
    const std::string layout = dbusSend(bus, "--dest=" + item + " " + path +
                                                 " com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:");
    // Positions in the printed layout follow menu order, so comparing offsets checks that Open
    // comes first and Quit last.
    const auto open = layout.find("Open Talvane");
    const auto check = layout.find("Check my mic");
    const auto quit = layout.find("Quit Talvane");
    ASSERT_NE(open, std::string::npos) << layout;
    EXPECT_LT(open, check);
    EXPECT_LT(check, quit);
    // find returns npos, the largest value, when nothing matches, so a missing Quit could
    // otherwise pass the ordering check above.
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
    // The first copy runs with --no-panel, and its registered item confirms it is fully up before
    // the second copy starts.
    rig::Program first = start(bus, display, {"--no-panel"});
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000));
    EXPECT_EQ(shownPanels(screen), 0);

    // The second copy has no panel option. The test expects it to exit 0 and the first copy to
    // show exactly one panel.
    rig::Program second = start(bus, display, {});
    // The stand-in watcher must go on answering the first copy meanwhile.
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 1; }, 30000)) << "the first copy shows one panel";
    // The watcher still holds exactly one item, so the second copy added none of its own.
    EXPECT_EQ(watcher.items.size(), 1u) << "the second copy made no status item";
}

// The run has no sound server, and waiting for one costs it about 5 s on a
// quiet machine; a busy one may take several times as long.
constexpr int startMilliseconds = 60000;

TEST(TrayRig, WithNoTrayThePanelComesAtOnceStaysUpAndATrayThatComesLaterIsTakenUp) {
    application();
    for (const bool xembed : {false, true}) {
        SCOPED_TRACE(xembed ? "an XEmbed tray comes" : "a StatusNotifierItem host comes");
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        const Screen screen(display);
        ASSERT_TRUE(screen.connected());
        // Starts with no watcher and no tray on the bus or display, so the program has nowhere to
        // put an icon.
        rig::Program program = start(bus, display, {"--no-panel", "--exit-after", "60"});
        // The panel is the way in, whatever --no-panel says.
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 1; }, startMilliseconds));
        EXPECT_TRUE(xdotool(display, "mousemove 5 790 click 1"));
        // With no icon, the panel must still be shown 3 s after a click outside it, since nothing
        // else could bring it back.
        EXPECT_FALSE(pumpUntil([&] { return shownPanels(screen) == 0; }, 3000))
            << "a click elsewhere hid the only way in";

        // Each pass creates only the helper it tests, and the optionals destroy it at the end of
        // that pass.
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
        // Once an icon exists, the same outside click must hide the panel within 30 s.
        EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 0; }, 30000));

        program.signal(SIGTERM);
        // The run must end with status 0 after SIGTERM.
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
    // Waits for trayer's own panel window before launch, so the program finds the tray at once and
    // docks its icon from the start.
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto windows = screen.windows();
            return std::any_of(windows.begin(), windows.end(),
                               [](const Window& w) { return w.instance == "panel" && w.windowClass == "trayer"; });
        },
        30000));
    rig::Program program = start(bus, display, {"--no-panel"});
    std::optional<Rect> icon;
    ASSERT_TRUE(pumpUntil([&] { return (icon = trayIcon(screen)).has_value(); }, startMilliseconds))
        << "no icon in the tray";
    // With a tray present, --no-panel keeps the panel hidden until a click.
    EXPECT_EQ(shownPanels(screen), 0) << "with a tray the panel waits for a click";

    // Its middle.
    const std::string at = std::to_string(icon->x + icon->width / 2) + " " + std::to_string(icon->y + icon->height / 2);
    // The panels shown once the clicks have toggled the panel to `expected`,
    // and a second toggle, had there been one, has had time to show.
    const auto clicks = [&](const std::string& what, int expected) {
        // Each call moves the pointer to the icon's middle, then sends the xdotool click words in
        // `what`.
        EXPECT_TRUE(xdotool(display, "mousemove " + at + " " + what));
        // The result is ignored: the count taken after the fixed wait decides the check.
        pumpUntil([&] { return shownPanels(screen) == expected; }, 30000);
        // A never-true predicate just pumps events for 1.2 s, so a second toggle from one double
        // click has time to show. A double click that toggled twice would end back at 0 and fail
        // the "shows it, once" check.
        pumpUntil([] { return false; }, 1200);
        return shownPanels(screen);
    };
    EXPECT_EQ(clicks("click 1", 1), 1) << "a click shows the panel";
    EXPECT_EQ(clicks("click 1", 0), 0) << "and the next hides it";
    EXPECT_EQ(clicks("click --repeat 2 --delay 80 1", 1), 1) << "a double click shows it, once";
    EXPECT_EQ(clicks("click --repeat 2 --delay 80 1", 0), 0) << "and hides it, once";
    // Button 2 is the middle button, and it must toggle the panel just as button 1 does.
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
        // The report goes to a file in the bus's folder, and its appearance is the sign that the
        // run has started before panels are counted.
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
    // Zero and a negative value are both expected to end the run on its own.
    for (const std::string after : {"0", "-1"}) {
        SCOPED_TRACE(after);
        PrivateBus bus;
        Display display;
        ASSERT_TRUE(display.up());
        rig::Program program = start(bus, display, {"--no-panel", "--exit-after", after});
        // exitStatus waits up to 60 s, and a run still going at that point fails the check.
        EXPECT_EQ(exitStatus(program, 60000), 0) << "the run did not end by itself";
    }
}

// The left edge of the shown panel, or -1 with none shown.
int panelLeft(const Screen& screen) {
    // Returns the x of the first matching window in the screen's list.
    for (const Window& w : screen.windows())
        if (w.viewable && w.name == "Talvane" && w.rect.width == panelWidth) return w.rect.x;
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
        // --pinned goes in front of --no-panel in the argument list.
        if (pinned) arguments.insert(arguments.begin(), "--pinned");
        rig::Program program = start(bus, display, arguments);
        ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
        EXPECT_EQ(shownPanels(screen), 0);

        // Activate is sent as a host would send it on a click, with screen coordinates 600, 10.
        const std::string reply = dbusSend(bus, "--dest=" + watcher.items.front() +
                                                    " /StatusNotifierItem org.kde.StatusNotifierItem.Activate "
                                                    "int32:600 int32:10");
        EXPECT_EQ(reply.find("Error"), std::string::npos) << reply;
        int left = -1;
        // `left` is set inside the predicate, so it holds the left edge of the panel that ended
        // the wait.
        ASSERT_TRUE(pumpUntil([&] { return (left = panelLeft(screen)) >= 0; }, 30000)) << "no panel shown";
        EXPECT_EQ(shownPanels(screen), 1);

        // The screen is 1280 wide and the panel 560: one of its ends is clear.
        const int x = left > 600 ? 5 : 1275;
        // The click goes to the side the panel is away from. A panel at x 700 spans 700 to 1259,
        // so 5 is clear; a panel at x 0 spans 0 to 559, so 1275 is clear.
        EXPECT_TRUE(xdotool(display, "mousemove " + std::to_string(x) + " 400 click 1"));
        if (!pinned) {
            EXPECT_TRUE(pumpUntil([&] { return shownPanels(screen) == 0; }, 30000)) << "the click left it up";
        } else {
            // A pinned panel must survive 3 s after the outside click.
            EXPECT_FALSE(pumpUntil([&] { return shownPanels(screen) == 0; }, 3000)) << "a pinned panel went";
        }
    }
}

TEST(TrayRig, AMutedMicInACallShowsTheBubbleAndPostsTheFindingOncePerCall) {
    application();
    Rig rig;
    // The mic is muted before the program starts, so the first call already has the muted finding.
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
    // The setting is written to the config folder before launch so the program reads it at start.
    std::ofstream(bus.folder() + "/config/talvane/org.talvane.Talvane.json") << R"({"notifications":true})"
                                                                             << "\n";
    rig::Program program = start(bus, display, {"--no-panel"}, rig.server());
    ASSERT_TRUE(pumpUntil([&] { return !watcher.items.empty(); }, 30000)) << "no status item registered";
    EXPECT_EQ(shownWindows(screen, bubbleWidth), 0);

    pid_t call = rig.startApp("FakeCall", "usbmic");
    EXPECT_TRUE(pumpUntil([&] { return shownWindows(screen, bubbleWidth) == 1; }, 30000)) << "no bubble shown";
    EXPECT_EQ(shownPanels(screen), 0) << "the bubble comes without the panel";
    ASSERT_TRUE(pumpUntil([&] { return !notifications.calls.empty(); }, 30000)) << "no notification posted";

    // The expected text comes from Hints::finding for a muted mic, with the rig's first mic
    // description as the device name.
    Context context;
    context.device.name = rig.options().mics.front().description;
    const Finding muted = Hints::finding(Issue::muted, Meters(), context);
    const auto first = notifications.calls.front();
    EXPECT_EQ(first.appName, "Talvane");
    // A replacesID of 0 asks for a new notification rather than replacing an earlier one.
    EXPECT_EQ(first.replacesID, 0u);
    EXPECT_EQ(first.summary, muted.title);
    EXPECT_EQ(first.body, muted.hint);

    // The call's end is written to the history; a new call may tell the user
    // again, in place of the last call's notification.
    rig.stop(call);
    const std::string history = bus.folder() + "/data/Talvane/history.jsonl";
    // The test takes a history of at least two lines as the sign that the call has ended.
    ASSERT_TRUE(pumpUntil([&] { return lineCount(history) >= 2; }, 30000)) << "the call did not end";
    // Ending the call must not post anything further.
    EXPECT_EQ(notifications.calls.size(), 1u) << "one notification per issue and call";
    call = rig.startApp("FakeCall", "usbmic");
    ASSERT_TRUE(pumpUntil([&] { return notifications.calls.size() == 2; }, 30000)) << "the next call posted nothing";
    const auto& second = notifications.calls.back();
    // The second call's notification replaces the first, using the id the server returned for it.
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
    // A separate bus connection listens for NewIcon signals from the program's item.
    dbus::Bus listener(bus.address());
    int icons = 0;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    dbus::SignalReceiver newIcon;
    // Each NewIcon signal is counted and time-stamped on the test's steady clock.
    newIcon.onSignal = [&](const QDBusMessage&) {
        ++icons;
        arrivals.push_back(std::chrono::steady_clock::now());
    };
    // The subscription matches the item's bus name, the /StatusNotifierItem path, the interface
    // and the signal name, and it is delivered to newIcon's receive slot.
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
    // Pumps events for a fixed 5 s, so signals are counted over a set span.
    pumpUntil([] { return false; }, 5000);
    // Two icons a second give 10 in 5 s; one more is allowed for a blink at either edge of the
    // span.
    EXPECT_LE(icons, 11) << "icons sent in 5 s";
    // And it goes on blinking: six more come, in their own time, and at a
    // blink's pace: a late or starved moment may stretch a gap or two, but
    // most gaps stay near half a second.
    icons = 0;
    arrivals.clear();
    // Seven arrivals give six gaps between icons.
    ASSERT_TRUE(pumpUntil([&] { return icons >= 7; }, 30000)) << "the blink must show";
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count());
    // nth_element only needs to place the middle gap: with six gaps, index 3 holds the upper
    // median.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    // Using the median means a stretched gap or two cannot fail the check, while a steady slow
    // blink still does.
    EXPECT_LT(gaps[gaps.size() / 2], 1.5) << "the middle gap between icons, in seconds";
    rig.stop(call);
}

} // namespace
} // namespace talvane
