// Where the program's windows land on a real X server: the panel, the alert
// bubbles and the recordings window, with and without a window manager and a
// tray, each clear of what the user needs to reach.

#include "tests/rig/Rig.hpp"
#include "tests/rig/XDesktop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace talvane {
namespace {

using namespace rig::desktop;
using testing::application;

// The run has no sound server unless the test starts one, and waiting for
// one costs it about 5 s.
constexpr int startMilliseconds = 20000;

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
    // Reserving no room: the panel and bubbles must keep clear of the icon by themselves.
    Beside tray(display, trayer({"--SetPartialStrut", "false"}));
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
