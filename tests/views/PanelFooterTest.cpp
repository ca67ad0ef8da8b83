/*
 * Tests how the panel footer turns a PanelState into what it shows. PanelFooterContent::make is a
 * pure rule: the missing-mic note shows only when the monitor is idle and the chosen mic is
 * missing. The check button reads Finish during a check, even while a memo records, and it
 * disappears while only a memo records. The widget tests then click the real buttons and expect
 * the matching PanelActions callback. They also expect the record button to sit just before the
 * check button and to take its label and disabled tooltip from the state.
 */
#include "Talvane/views/PanelFooter.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "tests/support/QtApp.hpp"

#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talvane;

namespace {

// Builds a state from four switches; the monitor is passed in apart, so each caller keeps it in
// step with the checking flag.
PanelState state(MonitorState monitor, bool missing, bool checking, bool recording) {
    PanelState s;
    s.monitor = std::move(monitor);
    s.choiceIsMissing = missing;
    // Only checking sets checkPhase, here a phase that needs talk; without it the footer treats
    // the state as no check running.
    if (checking) s.checkPhase = CheckPhaseState{std::nullopt, ReadyCheck::Need::talk, 4, std::nullopt};
    s.recording = recording;
    return s;
}

} // namespace

TEST(PanelFooterContent, TheNoteOnlyWhileIdleAndFinishWinsOverARunningMemo) {
    using Check = PanelFooterContent::CheckButton;
    struct Case {
        const char* what;
        PanelState state;
        PanelFooterContent expected;
    };
    // The note rows differ only in the monitor: listening, checking and no access all hide the
    // note that idle shows.
    const Case cases[] = {
        {"idle", state(MonitorState::idle(), false, false, false), {false, Check::start}},
        {"idle, chosen mic missing", state(MonitorState::idle(), true, false, false), {true, Check::start}},
        {"listening, chosen mic missing",
         state(MonitorState::listening("USB", "Zoom"), true, false, false),
         {false, Check::start}},
        {"checking, chosen mic missing",
         state(MonitorState::checking("USB"), true, true, false),
         {false, Check::finish}},
        {"no access, chosen mic missing", state(MonitorState::noAccess(), true, false, false), {false, Check::start}},
        {"a memo records", state(MonitorState::idle(), false, false, true), {false, Check::none}},
        {"a check runs while a memo records",
         state(MonitorState::checking("USB"), false, true, true),
         {false, Check::finish}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PanelFooterContent::make(c.state), c.expected);
    }
}

TEST(PanelFooter, TheCheckButtonStartsOrFinishesAndHidesWhileAMemoRecords) {
    test::qtApp();
    std::vector<std::string> calls;
    PanelActions actions;
    actions.startCheck = [&] { calls.push_back("startCheck"); };
    actions.finishCheck = [&] { calls.push_back("finishCheck"); };
    QWidget panel;
    // The footer is a Qt child of panel and is destroyed with it, so no delete is needed.
    auto* footer = new PanelFooter(actions, &panel);
    // The panel is shown so isVisible() reports the footer's own hiding and not that of an unshown
    // window.
    panel.show();

    footer->set(state(MonitorState::idle(), true, false, false));
    // The reference is kept across later set() calls, so they update this same button in place.
    StyledButton& check = footer->checkButton();
    EXPECT_TRUE(footer->missingMicNote().isVisible());
    EXPECT_EQ(footer->missingMicNote().text(), "Your chosen mic isn't connected: following the call's mic");
    EXPECT_EQ(check.text(), "Check my mic");
    EXPECT_EQ(check.leadingSymbol(), "waveform");
    EXPECT_EQ(check.kind(), ButtonKind::primary);
    EXPECT_TRUE(check.toolTip().isEmpty());
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"startCheck"});

    // Checking and a running memo at once: Finish wins and the note hides even though the mic is
    // still missing.
    footer->set(state(MonitorState::checking("USB"), true, true, true));
    EXPECT_FALSE(footer->missingMicNote().isVisible());
    EXPECT_TRUE(check.isVisible());
    EXPECT_EQ(check.text(), "Finish");
    EXPECT_EQ(check.leadingSymbol(), "stop.circle");
    EXPECT_EQ(check.toolTip(), "End the check and keep its result for this mic");
    calls.clear();
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"finishCheck"});

    footer->set(state(MonitorState::idle(), false, false, true));
    EXPECT_FALSE(check.isVisible());
}

TEST(PanelFooter, TheRecordButtonSitsBeforeTheCheckButtonAndTogglesTheMemo) {
    test::qtApp();
    int toggles = 0;
    PanelActions actions;
    actions.toggleRecording = [&] { ++toggles; };
    QWidget panel;
    auto* footer = new PanelFooter(actions, &panel);
    panel.show();
    auto* row = qobject_cast<QHBoxLayout*>(footer->layout());
    ASSERT_NE(row, nullptr);
    // The layout must be a QHBoxLayout; an index one higher means the check button comes straight
    // after the record button.
    EXPECT_EQ(row->indexOf(&footer->recordButton()) + 1, row->indexOf(&footer->checkButton()));

    PanelState memo = state(MonitorState::idle(), false, false, true);
    // 125 seconds appear as minutes and zero-padded seconds: 2 min 5 s gives 2:05.
    memo.memoSeconds = 125;
    footer->set(memo);
    // recordButton() returns a holder, and its inner StyledButton is the widget that takes the
    // click.
    StyledButton& record = footer->recordButton().button();
    EXPECT_EQ(record.text(), "Stop 2:05");
    QTest::mouseClick(&record, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);

    PanelState held = state(MonitorState::checking("USB"), false, true, false);
    // A record note disables the button and shows the same text as its tooltip.
    held.recordNote = PanelState::finishCheckFirst;
    footer->set(held);
    EXPECT_FALSE(record.isEnabled());
    EXPECT_EQ(record.toolTip(), PanelState::finishCheckFirst);
}
