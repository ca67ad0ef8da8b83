/*
 * Runs the panel and the alert bubble against a real X server. x11() starts Xvfb once, with no
 * window manager, and builds the one QApplication on Qt's xcb platform; every test asserts that it
 * exists. Clicks come from xdotool, and window properties are read or written over short-lived xcb
 * connections. Waits pump Qt's event loop until a condition holds or a deadline passes. The last
 * test paints the root window a known grey, then grabs the screen to check card corners and
 * shadows before, during and after an xcompmgr compositor runs.
 */
#include "Talvane/shell/BubbleWindow.hpp"
#include "Talvane/shell/FloatingPanel.hpp"
#include "Talvane/views/BubbleViews.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

using namespace talvane;

namespace {

// The arguments are copied because posix_spawnp takes non-const char pointers. The program is
// looked up on PATH, it inherits this process's environment (DISPLAY included once set), and -1
// means it could not be started.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Returns the exit code, or -1 when the program could not start, could not be waited for, or was
// ended by a signal.
int run(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tests' own X server without a window manager, and the one
// QApplication on it through Qt's X11 platform. Both live until the end.
struct X11App {
    pid_t server = -1;
    QApplication* app = nullptr;

    X11App() {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        // With -displayfd, Xvfb writes its display number to the pipe once it accepts connections,
        // so the read below also waits for the server to be ready.
        server =
            spawn({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"});
        ::close(pipe[1]);
        char number[16] = {};
        pollfd wait{pipe[0], POLLIN, 0};
        // Waits up to 60 s for the number, and any failure leaves app null. The number ends in a
        // newline, which strcspn cuts off, so "99\n" sets DISPLAY to ":99".
        if (server > 0 && ::poll(&wait, 1, 60000) == 1 && ::read(pipe[0], number, sizeof number - 1) > 0) {
            ::setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            // QApplication keeps references to argc and argv, so they are static and outlive this
            // constructor.
            static int argc = 1;
            static char name[] = "shell_x11_tests";
            static char* argv[] = {name, nullptr};
            app = new QApplication(argc, argv);
            Fonts::load();
        }
        ::close(pipe[0]);
    }
    ~X11App() {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }
};

X11App& x11() {
    static X11App instance;
    return instance;
}

// Pumps events in slices of up to 10 ms and returns the condition's final value, so the caller
// learns whether it held by the deadline.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void clickAt(int x, int y) {
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
}

// Gives the presses time to arrive; a panel that should stay has stayed.
void settle() { QTest::qWait(400); }

// How long a shown window may take to be drawn on a busy machine.
constexpr int exposeMilliseconds = 30000;

// Reads up to 16 32-bit values over a fresh connection. The value length is given in bytes, hence
// the division by 4.
std::vector<std::uint32_t> property(std::uint32_t window, const char* name, xcb_atom_t type) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, type, 0, 16), nullptr);
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::vector<std::uint32_t> out(data, data + xcb_get_property_value_length(reply) / 4);
    std::free(reply);
    std::free(atom);
    xcb_disconnect(c);
    return out;
}

} // namespace

TEST(PanelOnX11, AClickElsewhereHidesTheUnpinnedPanelOnly) {
    ASSERT_NE(x11().app, nullptr);
    auto* content = new QWidget;
    content->setFixedHeight(300);
    PanelController controller(content);
    std::vector<bool> reports;
    controller.onVisibilityChange = [&](bool visible) { reports.push_back(visible); };
    const PanelController::At icon{QRect(1800, 0, 24, 24), std::nullopt};

    controller.show(icon, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.panel(), exposeMilliseconds));
    // The 560-pixel panel ends at x = 1912, 8 pixels short of the 1920-pixel screen's edge, and
    // starts at y = 30, below the 24-pixel icon.
    EXPECT_EQ(controller.panel().geometry(), QRect(1352, 30, 560, 300));
    EXPECT_TRUE(controller.hasClickMonitor());
    // Under the EWMH convention, a _NET_WM_DESKTOP of 0xFFFFFFFF asks for the window on every
    // desktop.
    EXPECT_EQ(property(controller.panel().winId(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              (std::vector<std::uint32_t>{0xFFFFFFFF}));

    // A click in the panel itself keeps it.
    clickAt(1500, 200);
    settle();
    EXPECT_TRUE(controller.isVisible());

    // (100, 900) is far outside the panel, so the click monitor should hide it and report false
    // after the true reported by show.
    clickAt(100, 900);
    EXPECT_TRUE(waitUntil([&] { return !controller.isVisible(); }));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    controller.show(icon, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.panel(), exposeMilliseconds));
    // Pinning overrides the click monitor: the same outside click leaves the panel shown until it
    // is unpinned.
    controller.setPinned(true);
    clickAt(100, 900);
    settle();
    EXPECT_TRUE(controller.isVisible());

    controller.setPinned(false);
    clickAt(100, 900);
    EXPECT_TRUE(waitUntil([&] { return !controller.isVisible(); }));
}

TEST(PanelOnX11, TheCallersLargestWindowIsFoundByItsProcessName) {
    ASSERT_NE(x11().app, nullptr);
    // This test program stands in for the call application: its windows
    // carry its pid, and the stand-in window manager lists them.
    QWidget small;
    small.setGeometry(10, 10, 300, 200);
    QWidget large;
    large.setGeometry(400, 300, 900, 600);
    small.show();
    large.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&large, exposeMilliseconds));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small, exposeMilliseconds));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const char* listName = "_NET_CLIENT_LIST_STACKING";
    auto* list = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(listName), listName), nullptr);
    const std::uint32_t windows[] = {static_cast<std::uint32_t>(large.winId()),
                                     static_cast<std::uint32_t>(small.winId())};
    // With no window manager, nothing maintains _NET_CLIENT_LIST_STACKING, so the test writes the
    // list on the root window itself.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, list->atom,
                        XCB_ATOM_WINDOW, 32, 2, windows);
    // This round trip ensures the server has applied the change before the connection closes and
    // the lookup reads it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::free(list);
    xcb_disconnect(c);

    const AlertBubble::Environment desktop = AlertBubble::Environment::desktop(nullptr);
    // The kernel keeps 15 characters of a command name.
    EXPECT_EQ(desktop.callerWindow("shell_x11_tests"), large.geometry());
    EXPECT_EQ(desktop.callerWindow("Somebody Else"), std::nullopt);
}

namespace {

// A card as the views draw one: the panel's rounded ground, `radius` at the corners.
class Card : public QWidget {
public:
    Card(double radius, int height) : radius_(radius) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255));
        // The rounded rectangle fills the widget, and what lies outside its corners is left
        // unpainted; those corners are what the screen checks inspect.
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    double radius_;
};

// What the screen shows, the desktop's ground included.
QImage screenImage() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// The desktop's ground where no window is.
constexpr QRgb ground = 0x808080;

void paintTheGround() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t pixel = ground;
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
    // A width and height of zero clear to the window's far edges, which repaints the whole root in
    // the new colour.
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

int lightness(const QImage& image, QPoint at) { return image.pixelColor(at).lightness(); }

} // namespace

TEST(PanelOnX11, CornersShowTheDesktopWithoutACompositorAndAShadowWithOne) {
    ASSERT_NE(x11().app, nullptr);
    paintTheGround();
    PanelController controller(new Card(Theme::panelRadius, 300));
    controller.show({QRect(1000, 0, 24, 24), std::nullopt}, false);
    AlertBubble bubble(AlertBubble::Environment::desktop(nullptr));
    bubble.showLive(new Card(BubbleCard::radius, 120), std::nullopt, Placement::Anchor{{300, 0, 24, 24}, true});
    ASSERT_NE(bubble.window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.panel(), exposeMilliseconds));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window(), exposeMilliseconds));
    struct Window {
        const char* name;
        QRect card;
    };
    // The bubble card's middle, 162 + 150 = 312, sits under the anchor's middle, 300 + 12.
    const Window windows[] = {{"panel", controller.panel().cardGeometry()}, {"bubble", QRect(162, 30, 300, 120)}};
    EXPECT_EQ(windows[0].card.size(), QSize(560, 300));

    // The four corners, a pixel in, and the middle of each card.
    const auto corners = [](const QRect& card) {
        return std::array{card.topLeft() + QPoint(1, 1), card.topRight() + QPoint(-1, 1),
                          card.bottomLeft() + QPoint(1, -1), card.bottomRight() + QPoint(-1, -1)};
    };
    // Whether the screen shows what the checks below expect: once the cards
    // have faded in and the compositor has drawn them.
    const auto drawn = [&](const QImage& shot, bool shadow) {
        for (const Window& w : windows) {
            if ((shot.pixel(w.card.center()) & 0xFFFFFF) != 0xFFFFFFu) return false;
            for (const QPoint corner : corners(w.card))
                if (lightness(shot, corner) <= (shadow ? 0x60 : 0x7C) || lightness(shot, corner) > 0x84) return false;
            const QPoint below(w.card.center().x(), w.card.bottom() + 3);
            if (shadow ? lightness(shot, below) >= 0x78 : (shot.pixel(below) & 0xFFFFFF) != ground) return false;
        }
        return true;
    };
    const auto check = [&](bool shadow) {
        QImage shot;
        // Waiting ends once the silent checks pass, and a fresh shot then reports each failure
        // with its window and point.
        waitUntil([&] { return drawn(shot = screenImage(), shadow); });
        shot = screenImage();
        for (const Window& w : windows) {
            SCOPED_TRACE(std::string(w.name) + (shadow ? " with a compositor" : " without one"));
            EXPECT_EQ(shot.pixel(w.card.center()) & 0xFFFFFF, 0xFFFFFFu) << "the card itself";
            for (const QPoint corner : corners(w.card)) {
                // Without a compositor the ground itself; with one, the ground
                // under a faint shadow. Never black.
                EXPECT_GT(lightness(shot, corner), shadow ? 0x60 : 0x7C) << corner.x() << "," << corner.y();
                EXPECT_LE(lightness(shot, corner), 0x84) << corner.x() << "," << corner.y();
            }
            // Under the card's bottom edge: the shadow, or the bare ground.
            const QPoint below(w.card.center().x(), w.card.bottom() + 3);
            if (shadow) {
                EXPECT_LT(lightness(shot, below), 0x78) << "a shadow under the card";
            } else {
                EXPECT_EQ(shot.pixel(below) & 0xFFFFFF, ground) << "nothing around the card";
            }
        }
    };
    // Xvfb alone runs no compositor, so the panel starts without a shadow.
    ASSERT_FALSE(controller.panel().hasShadow());
    check(false);

    const pid_t compositor = spawn({"xcompmgr"});
    ASSERT_GT(compositor, 0);
    // The panel picks up the compositor's arrival and departure on its own, and its card must keep
    // the same screen position through both switches.
    EXPECT_TRUE(waitUntil([&] { return controller.panel().hasShadow(); })) << "the compositor came";
    EXPECT_EQ(controller.panel().cardGeometry(), windows[0].card) << "the card stays where it was";
    check(true);

    ::kill(compositor, SIGTERM);
    ::waitpid(compositor, nullptr, 0);
    EXPECT_TRUE(waitUntil([&] { return !controller.panel().hasShadow(); })) << "the compositor went";
    EXPECT_EQ(controller.panel().cardGeometry(), windows[0].card);
    check(false);
}
