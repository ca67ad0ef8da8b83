/*
 * Tests the panel header and its settings menu. SettingsMenu::items is a pure function from a
 * PanelState to ten rows: five toggles, a divider before the call switches, two folder buttons, a
 * divider and Quit. The toggles take their checks from the state. The menu view turns those rows
 * into QActions that call the matching PanelActions callback. A switch's check changes only when
 * set() passes in a new state, not when it is clicked. The header forwards the pin and recordings
 * clicks the same way, and its pin look comes only from PanelState::pinned.
 */
#include "Talvane/views/PanelHeader.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/SettingsMenu.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talvane;

namespace {

struct WithApp {
    WithApp() { test::qtApp(); }
};

// Panel actions that write what they were asked to do into `calls`.
PanelActions recording(std::vector<std::string>& calls) {
    PanelActions a;
    // Each flag callback logs its name with the bool it got, such as setRecordCalls(false), so a
    // test can see which way a switch was asked to go.
    auto flag = [&calls](const char* name) {
        // The callbacks hold calls by reference, so the vector has to outlive the PanelActions
        // made from it.
        return [&calls, name](bool on) { calls.push_back(std::string(name) + (on ? "(true)" : "(false)")); };
    };
    auto plain = [&calls](const char* name) { return [&calls, name] { calls.push_back(name); }; };
    a.setListenAlways = flag("setListenAlways");
    a.setNotifications = flag("setNotifications");
    a.setOpenAtLogin = flag("setOpenAtLogin");
    a.setRecordCalls = flag("setRecordCalls");
    a.setLeaveOutFarEnd = flag("setLeaveOutFarEnd");
    a.chooseRecordingsFolder = plain("chooseRecordingsFolder");
    a.showRecordings = plain("showRecordings");
    a.quit = plain("quit");
    a.togglePin = plain("togglePin");
    return a;
}

} // namespace

TEST(SettingsMenu, RowsFollowTheStateInOrderAndOnlyQuitHasAShortcut) {
    using Kind = SettingsMenu::Item::Kind;
    // Only three switches are set; notifications and call recording stay at their defaults, which
    // the table expects unchecked.
    PanelState state;
    state.listenAlways = true;
    state.openAtLogin = true;
    state.leaveOutFarEnd = true;
    struct Row {
        Kind kind;
        const char* title;
        bool checked;
    };
    // Dividers carry an empty title and are never checked.
    const Row expected[] = {
        {Kind::toggle, "Listen always", true},
        {Kind::toggle, "Notify me about problems", false},
        {Kind::toggle, "Open at login", true},
        {Kind::divider, "", false},
        {Kind::toggle, "Record calls (your mic only)", false},
        {Kind::toggle, "Leave out their voice on speakers", true},
        {Kind::button, "Recordings folder…", false},
        {Kind::button, "Show Recordings", false},
        {Kind::divider, "", false},
        {Kind::button, "Quit Talvane", false},
    };
    const auto items = SettingsMenu::items(state);
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].kind, expected[i].kind);
        EXPECT_EQ(items[i].title, expected[i].title);
        EXPECT_EQ(items[i].checked, expected[i].checked);
        // Ctrl+Q belongs only to the last row; every other row must have an empty key sequence.
        const bool quit = i + 1 == items.size();
        EXPECT_EQ(items[i].shortcut, quit ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence());
    }

    // The opposite switches are set here, so each toggle is seen both checked and unchecked; index
    // 3 is the divider and is skipped.
    PanelState flipped;
    flipped.notificationsOn = true;
    flipped.recordCalls = true;
    const auto other = SettingsMenu::items(flipped);
    EXPECT_FALSE(other[0].checked);
    EXPECT_TRUE(other[1].checked);
    EXPECT_FALSE(other[2].checked);
    EXPECT_TRUE(other[4].checked);
    EXPECT_FALSE(other[5].checked);
}

namespace {

// WithApp comes before the members, so the application exists before panel and menu are built.
struct SettingsMenuView : ::testing::Test, WithApp {
    // Members are built in declaration order, calls and then panel, so both exist before the menu
    // takes the callbacks and its parent.
    SettingsMenuView() : menu(recording(calls), &panel) {}

    // The menu's entries, dividers left out.
    std::vector<QAction*> entries() const {
        std::vector<QAction*> out;
        for (QAction* a : menu.menu().actions())
            if (!a->isSeparator()) out.push_back(a);
        return out;
    }

    std::vector<std::string> calls;
    QWidget panel;
    SettingsMenu menu;
};

} // namespace

TEST_F(SettingsMenuView, EachEntryReachesItsActionAndTheSwitchesKeepShowingTheState) {
    PanelState state;
    state.notificationsOn = true;
    state.recordCalls = true;
    menu.set(state);
    EXPECT_EQ(menu.toolTip(), "Settings");
    EXPECT_EQ(menu.accessibleName(), "Settings");
    // The ten actions match items() one for one, with the dividers as separators at 3 and 8.
    ASSERT_EQ(menu.menu().actions().size(), 10);
    EXPECT_TRUE(menu.menu().actions()[3]->isSeparator());
    EXPECT_TRUE(menu.menu().actions()[8]->isSeparator());

    struct Case {
        const char* title;
        bool checkable, checked;
        const char* call;
    };
    const Case cases[] = {
        {"Listen always", true, false, "setListenAlways(true)"},
        {"Notify me about problems", true, true, "setNotifications(false)"},
        {"Open at login", true, false, "setOpenAtLogin(true)"},
        {"Record calls (your mic only)", true, true, "setRecordCalls(false)"},
        {"Leave out their voice on speakers", true, false, "setLeaveOutFarEnd(true)"},
        {"Recordings folder…", false, false, "chooseRecordingsFolder"},
        {"Show Recordings", false, false, "showRecordings"},
        {"Quit Talvane", false, false, "quit"},
    };
    // Without separators there are eight entries, in the same order as the cases.
    const auto actions = entries();
    ASSERT_EQ(actions.size(), std::size(cases));
    for (size_t i = 0; i < actions.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        QAction* action = actions[i];
        EXPECT_EQ(action->text(), c.title);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(action->isCheckable(), c.checkable);
        EXPECT_EQ(action->isChecked(), c.checked);
        calls.clear();
        // Triggering a checkable action would flip its check; the callback gets the flipped value,
        // but the check afterwards shows the model's old value again.
        action->trigger();
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        // A switch shows the model's value until the model publishes another.
        EXPECT_EQ(action->isChecked(), c.checked);
    }

    // Only a new state passed to set() changes a switch's check.
    state.listenAlways = true;
    menu.set(state);
    EXPECT_TRUE(entries()[0]->isChecked());
}

TEST_F(SettingsMenuView, CtrlQQuitsFromThePanelWithTheMenuClosed) {
    panel.show();
    // The shortcut reaches the panel only while its window is active, so the test waits for
    // activation before typing.
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"quit"});
    // Without the Ctrl modifier the same key must add no call.
    QTest::keyClick(&panel, Qt::Key_Q);
    EXPECT_EQ(calls.size(), 1u) << "Q alone does nothing";
}

TEST(PanelHeader, ButtonsCallTheirActionsAndThePinFollowsOnlyTheState) {
    test::qtApp();
    std::vector<std::string> calls;
    PanelHeader header(recording(calls));
    // A default PanelState is unpinned, which sets the first tooltip.
    header.set(PanelState());

    IconButton& pin = header.pinButton();
    EXPECT_EQ(pin.toolTip(), "Pin: keep above other windows");
    QTest::mouseClick(&pin, Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"togglePin"});
    // The click only reports to the model and leaves the pin's look unchanged.
    EXPECT_EQ(pin.toolTip(), "Pin: keep above other windows") << "nothing changes until the model says so";

    PanelState pinned;
    pinned.pinned = true;
    header.set(pinned);
    EXPECT_EQ(pin.toolTip(), "Unpin: close when I click elsewhere");
    // The accessible name follows the tooltip, so both change together when the pin state changes.
    EXPECT_EQ(pin.accessibleName(), pin.toolTip());
    EXPECT_EQ(PinButtonLook::make(true).symbol, "pin.fill");
    EXPECT_EQ(PinButtonLook::make(false).symbol, "pin");

    calls.clear();
    QTest::mouseClick(&header.recordingsButton(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"showRecordings"});
    EXPECT_EQ(header.recordingsButton().toolTip(), "Recordings: every check, call and recording");

    // The header hands the state on to its settings menu.
    EXPECT_EQ(header.settings().menu().actions().size(), 10);
}
