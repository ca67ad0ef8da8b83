#include "Talvane/views/PanelView.hpp"

#include "Talvane/views/Cards.hpp"
#include "Talvane/views/CheckPrompt.hpp"
#include "Talvane/views/CheckResultCard.hpp"
#include "Talvane/views/Details.hpp"
#include "Talvane/views/MicCard.hpp"
#include "Talvane/views/MicRing.hpp"
#include "Talvane/views/Motion.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/SectionMotion.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/CheckResults.hpp"
#include "tests/support/QtApp.hpp"
#include "tests/support/Widgets.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace talvane;

namespace {

const DeviceFacts usb{"usb", "USB Microphone", Transport::usb, 48000, 1, false, true};
const DeviceFacts headset{"bt", "Headset", Transport::bluetooth, 16000, 1, false, true};

template <class T>
T* only(const QWidget& root) {
    const std::vector<T*> found = test::all<T>(root);
    EXPECT_LE(found.size(), 1u) << "more than one";
    return found.empty() ? nullptr : found.back();
}

// What the panel shows: the texts of the text blocks the user can see.
std::vector<std::string> shownTexts(const QWidget& panel) {
    std::vector<std::string> out;
    // The views have no meta objects of their own: they are told apart by type.
    for (const QWidget* w : panel.findChildren<QWidget*>())
        if (const auto* t = dynamic_cast<const TextBlock*>(w); t && t->isVisibleTo(&panel) && !t->text().isEmpty())
            out.push_back(t->text().toStdString());
    return out;
}

bool shows(const QWidget& panel, const std::string& text) {
    const auto texts = shownTexts(panel);
    return std::ranges::find(texts, text) != texts.end();
}

struct Panel {
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>();
    LiveMeters live{Meters(), Timeline(), {}};
    int archiveClosed = 0;
    int noteClosed = 0;
    int memoClosed = 0;
    int callClosed = 0;
    std::unique_ptr<PanelView> view;

    Panel() {
        talvane::test::qtApp();
        PanelActions actions;
        actions.closeArchiveError = [this] { ++archiveClosed; };
        actions.closeRecordingNote = [this] { ++noteClosed; };
        actions.closeLastMemo = [this] { ++memoClosed; };
        actions.closeLastCall = [this] { ++callClosed; };
        view = std::make_unique<PanelView>(live, actions, main);
    }
};

PanelState listeningOn(const DeviceFacts& device, std::optional<std::string> app) {
    PanelState state;
    state.monitor = MonitorState::listening(device.name, std::move(app));
    state.device = device;
    state.inputs = {device};
    state.defaultInput = device;
    state.currentMicUID = device.uid;
    state.verdict = Verdict::fromFindings({}, VerdictLevel::good);
    return state;
}

} // namespace

TEST(PanelView, ShowsOnlyTheSectionsItsRulesPickAndKeepsItsChildren) {
    Panel panel;
    PanelView& view = *panel.view;
    PanelState state = listeningOn(usb, "FakeCall");
    state.archiveError = "The disk is full.";
    state.recordingNote = "The memo stopped at one hour.";
    view.apply(state, Date());
    EXPECT_TRUE(shows(view, "Recordings aren't saved"));
    EXPECT_TRUE(shows(view, "The disk is full."));
    EXPECT_FALSE(shows(view, "The memo stopped at one hour."));
    MicCard* micCard = only<MicCard>(view);
    ASSERT_NE(micCard, nullptr);
    EXPECT_TRUE(micCard->isVisibleTo(&view));

    // The close button reaches the model; the model clears the error and the
    // note that was waiting behind it shows.
    const auto buttons = view.findChildren<QAbstractButton*>();
    const auto close = std::ranges::find_if(buttons, [&](QAbstractButton* b) {
        return b->isVisibleTo(&view) && b->accessibleName() == QStringLiteral("Close");
    });
    ASSERT_NE(close, buttons.end());
    QTest::mouseClick(*close, Qt::LeftButton);
    EXPECT_EQ(panel.archiveClosed, 1);
    EXPECT_EQ(panel.noteClosed, 0);
    state.archiveError.reset();
    view.apply(state, Date());
    EXPECT_FALSE(shows(view, "The disk is full."));
    EXPECT_TRUE(shows(view, "Recording"));
    EXPECT_TRUE(shows(view, "The memo stopped at one hour."));

    // A capture error takes the status card; the panel keeps the same mic card
    // and has no card of a section that is left out.
    state.captureError = "Another program holds the mic.";
    state.recordingNote.reset();
    view.apply(state, Date());
    EXPECT_TRUE(shows(view, "What to do"));
    EXPECT_FALSE(shows(view, "Recording"));
    EXPECT_EQ(only<MicCard>(view), micCard);
    EXPECT_FALSE(only<IdleExplainer>(view)->isVisibleTo(&view));
    EXPECT_FALSE(only<DetailsCard>(view)->isVisibleTo(&view));
    state.showDetails = true;
    view.apply(state, Date());
    EXPECT_TRUE(only<DetailsCard>(view)->isVisibleTo(&view));

    // A finished check of this mic takes the check section.
    EXPECT_FALSE(only<CheckResultCard>(view)->isVisibleTo(&view));
    state.captureError.reset();
    state.monitor = MonitorState::idle();
    state.checkResult = talvane::testing::checkResultOn(usb);
    state.checkResult->verdict = Verdict::fromFindings({}, VerdictLevel::good);
    state.checkResult->compareChoices = {headset};
    view.apply(state, Date());
    ASSERT_TRUE(only<CheckResultCard>(view)->isVisibleTo(&view));
    ASSERT_TRUE(only<CheckResultCard>(view)->values());
    EXPECT_EQ(only<CheckResultCard>(view)->values()->compareRows.size(), 1u);
    EXPECT_EQ(only<MicCard>(view), micCard);
}

TEST(PanelView, TheLiveSectionFollowsTheRunningCheck) {
    Panel panel;
    PanelView& view = *panel.view;
    PanelState state = listeningOn(headset, std::nullopt);
    view.apply(state, Date());
    EXPECT_TRUE(shows(view, "Listening switches Headset to call mode."));
    EXPECT_FALSE(only<CheckPrompt>(view)->isVisibleTo(&view));

    state.monitor = MonitorState::checking(headset.name);
    state.checkPhase = CheckPhaseState{std::nullopt, ReadyCheck::Need::quiet, 25, 4};
    view.apply(state, Date());
    EXPECT_TRUE(shows(view, "Checking switches Headset to call mode for a moment."));
    EXPECT_TRUE(only<CheckPrompt>(view)->isVisibleTo(&view));
    EXPECT_TRUE(shows(view, CheckPrompt::title(ReadyCheck::Need::quiet)));
    EXPECT_TRUE(shows(view, "No voice — finishing in 4 s. Talk to keep checking."));

    state.checkPhase = CheckPhaseState{"Volume raised. Checking again.", std::nullopt, 1, std::nullopt};
    view.apply(state, Date());
    EXPECT_FALSE(only<CheckPrompt>(view)->isVisibleTo(&view));
    EXPECT_FALSE(shows(view, "No voice — finishing in 4 s. Talk to keep checking."));
    EXPECT_TRUE(shows(view, "Volume raised. Checking again."));
}

// A change of the reduce-motion setting reaches the waveform's pulse and the
// halo with the panel's next update, whatever the timeline does meanwhile.
TEST(PanelView, ReduceMotionReachesTheWaveformAndTheHaloAtTheNextUpdate) {
    Panel panel;
    PanelView& view = *panel.view;
    const PanelState state = listeningOn(headset, "Calls");
    view.apply(state, Date());
    MainQueue::shared()->drain();
    auto* waveform = only<WaveformView>(view);
    auto* halo = only<HaloView>(view);
    EXPECT_FALSE(waveform->still);
    EXPECT_NE(halo->following(), nullptr);

    ViewEnvironment::setReduceMotion(view, true);
    view.apply(state, Date());
    EXPECT_TRUE(waveform->still);
    EXPECT_EQ(halo->following(), nullptr);

    ViewEnvironment::setReduceMotion(view, false);
    view.apply(state, Date());
    EXPECT_FALSE(waveform->still);
    EXPECT_NE(halo->following(), nullptr);
}

TEST(PanelView, TheCountdownCountsToEachNewNumberOnItsOwnSpring) {
    Panel panel;
    PanelView& view = *panel.view;
    PanelState state = listeningOn(headset, std::nullopt);
    state.monitor = MonitorState::checking(headset.name);
    const auto finishingIn = [&](int seconds) {
        state.checkPhase = CheckPhaseState{std::nullopt, ReadyCheck::Need::quiet, 25, seconds};
        view.apply(state, Date());
    };
    const auto roll = [&] { return const_cast<QVariantAnimation*>(&view.countdownRoll()); };
    finishingIn(4); // the first state: the number is simply shown
    EXPECT_NE(view.countdownRoll().state(), QAbstractAnimation::Running);
    EXPECT_TRUE(shows(view, "No voice — finishing in 4 s. Talk to keep checking."));

    finishingIn(3);
    const Motion::Spring own = PanelView::countdownSpring;
    ASSERT_EQ(view.countdownRoll().state(), QAbstractAnimation::Running);
    EXPECT_EQ(view.countdownRoll().duration(), std::lround(Motion::springSeconds(own) * 1000));
    EXPECT_NEAR(view.countdownRoll().easingCurve().valueForProgress(0.25),
                Motion::spring(Motion::springSeconds(own) / 4, own), 1e-9);
    roll()->setCurrentTime(10); // caught at the start: still the old number
    EXPECT_TRUE(shows(view, "No voice — finishing in 4 s. Talk to keep checking."));
    finishingIn(3); // the same number again does not restart the count
    EXPECT_EQ(view.countdownRoll().currentTime(), 10);
    roll()->setCurrentTime(view.countdownRoll().duration());
    EXPECT_TRUE(shows(view, "No voice — finishing in 3 s. Talk to keep checking."));

    ViewEnvironment::setReduceMotion(view, true);
    finishingIn(2);
    EXPECT_EQ(view.countdownRoll().duration(), 200);
    ViewEnvironment::setReduceMotion(view, false);

    // A countdown that comes back after a phase note shows its number at once.
    state.checkPhase = CheckPhaseState{"Volume raised. Checking again.", std::nullopt, 1, std::nullopt};
    view.apply(state, Date());
    finishingIn(5);
    EXPECT_NE(view.countdownRoll().state(), QAbstractAnimation::Running);
    EXPECT_TRUE(shows(view, "No voice — finishing in 5 s. Talk to keep checking."));

    ViewEnvironment::setSnapshot(view, true); // an image shows where the count is going
    finishingIn(1);
    EXPECT_TRUE(shows(view, "No voice — finishing in 1 s. Talk to keep checking."));
}

TEST(PanelView, IsFixedWideAndAsTallAsWhatItShows) {
    Panel panel;
    PanelView& view = *panel.view;
    view.apply(PanelState(), Date());
    EXPECT_EQ(view.minimumWidth(), PanelView::width);
    EXPECT_EQ(view.maximumWidth(), PanelView::width);
    const int idle = view.sizeHint().height();
    PanelState state;
    state.captureError = "Another program holds the mic, and this sentence is long enough to wrap over more than "
                         "one line of the card.";
    view.apply(state, Date());
    const int withCard = view.sizeHint().height();
    EXPECT_GT(withCard, idle + PanelView::spacing);
    view.apply(PanelState(), Date());
    EXPECT_EQ(view.sizeHint().height(), idle);

    // The last memo's card takes its place in the column too.
    PanelState memo;
    memo.lastMemo = HistoryEntry{};
    memo.lastMemo->kind = HistoryEntry::Kind::recording;
    view.apply(memo, Date());
    EXPECT_GT(view.sizeHint().height(), idle + PanelView::spacing);
}

// The last memo shows before the last call, and each card's close button
// closes what it shows.
TEST(PanelView, TheLastEntryCardClosesWhatItShows) {
    Panel panel;
    PanelView& view = *panel.view;
    const auto clickClose = [&](const char* name) {
        const auto buttons = view.findChildren<QAbstractButton*>();
        const auto close = std::ranges::find_if(buttons, [&](QAbstractButton* b) {
            return b->isVisibleTo(&view) && b->accessibleName() == QString::fromUtf8(name);
        });
        ASSERT_NE(close, buttons.end()) << name;
        QTest::mouseClick(*close, Qt::LeftButton);
    };
    PanelState state;
    state.lastMemo = HistoryEntry{};
    state.lastMemo->kind = HistoryEntry::Kind::recording;
    state.lastCall = HistoryEntry{};
    state.lastCall->kind = HistoryEntry::Kind::call;
    view.apply(state, Date());
    clickClose("Close the recording");
    EXPECT_EQ(panel.memoClosed, 1);
    state.lastMemo.reset();
    view.apply(state, Date());
    clickClose("Close the call's score");
    EXPECT_EQ(panel.callClosed, 1);
    EXPECT_EQ(panel.memoClosed, 1);
    state.lastCall.reset();
    view.apply(state, Date());
    EXPECT_FALSE(only<LastEntryCard>(view)->isVisibleTo(&view));
}

// Sections come and go on the panel's motion. A leaving one gives up its room
// at once and goes out as a picture where it stood; one called back on its
// way out shows at once. The first state and images are drawn as they are,
// with nothing left half faded.
TEST(PanelView, ASectionComesAndGoesOnThePanelsMotionWithTheValuesItFollowsNeverInTheFirstStateOrInImages) {
    Panel panel;
    PanelView& view = *panel.view;
    view.show(); // a hidden panel has nothing to see leave
    // As on screen between two states: new children are shown and every level
    // is laid out, each asking for the next (no timers run, so no animation
    // moves on).
    const auto laidOut = [] {
        for (int level = 0; level < 8; ++level) QCoreApplication::sendPostedEvents();
    };
    const auto motionOf = [](const QWidget* section) -> SectionMotion* {
        for (QObject* child : section->children())
            if (auto* motion = dynamic_cast<SectionMotion*>(child)) return motion;
        return nullptr;
    };
    const auto effectOn = [](const QWidget* widget) {
        return widget == nullptr ? nullptr : dynamic_cast<SectionEffect*>(widget->graphicsEffect());
    };
    PanelState listening = listeningOn(usb, "FakeCall");
    QWidget* live = only<CheckPrompt>(view)->parentWidget();
    SectionMotion* liveMotion = motionOf(live);
    ASSERT_NE(liveMotion, nullptr);
    view.apply(listening, Date());
    laidOut();
    EXPECT_TRUE(live->isVisibleTo(&view));
    EXPECT_EQ(live->graphicsEffect(), nullptr);

    const QRect stood = live->geometry();
    const int listeningHeight = view.sizeHint().height();
    view.apply(PanelState(), Date());
    EXPECT_FALSE(live->isVisibleTo(&view));
    EXPECT_LT(view.sizeHint().height(), listeningHeight);
    ASSERT_NE(liveMotion->leaving(), nullptr);
    EXPECT_EQ(liveMotion->leaving()->geometry(), stood);
    EXPECT_EQ(effectOn(liveMotion->leaving())->scale(), 1); // the live section only fades
    liveMotion->animation().setCurrentTime(liveMotion->animation().duration());
    EXPECT_EQ(liveMotion->leaving(), nullptr);

    view.apply(listening, Date());
    ASSERT_NE(effectOn(live), nullptr);
    EXPECT_LT(effectOn(live)->opacity(), 0.5);
    EXPECT_TRUE(live->isVisibleTo(&view));
    liveMotion->animation().setCurrentTime(liveMotion->animation().duration());
    laidOut();
    view.apply(PanelState(), Date());
    ASSERT_NE(liveMotion->leaving(), nullptr);
    view.apply(listening, Date()); // called back on its way out
    EXPECT_TRUE(live->isVisibleTo(&view));
    EXPECT_EQ(live->graphicsEffect(), nullptr);
    EXPECT_EQ(liveMotion->leaving(), nullptr);

    // A memo that ends while the panel listens changes none of the values the
    // panel's motion follows: its card is there at once.
    PanelState withMemo = listening;
    withMemo.lastMemo = HistoryEntry{};
    withMemo.lastMemo->kind = HistoryEntry::Kind::recording;
    view.apply(withMemo, Date());
    SectionMotion* entryMotion = motionOf(only<LastEntryCard>(view));
    ASSERT_NE(entryMotion, nullptr);
    EXPECT_TRUE(only<LastEntryCard>(view)->isVisibleTo(&view));
    EXPECT_EQ(only<LastEntryCard>(view)->graphicsEffect(), nullptr);
    laidOut();
    // Listening ends with it gone: the last entry card, one of the cards that
    // blur as they are replaced, leaves on the motion.
    view.apply(PanelState(), Date());
    ASSERT_NE(entryMotion->leaving(), nullptr);
    entryMotion->animation().setCurrentTime(entryMotion->animation().duration() / 8);
    EXPECT_LT(effectOn(entryMotion->leaving())->scale(), 1);
    EXPECT_GT(effectOn(entryMotion->leaving())->blurRadius(), 1);
    liveMotion->animation().setCurrentTime(liveMotion->animation().duration());
    view.apply(listening, Date());
    liveMotion->animation().setCurrentTime(liveMotion->animation().duration());
    laidOut();

    // A result that takes the findings card's place is drawn above the card on its way out.
    PanelState muted = listening;
    muted.verdict =
        Verdict::fromFindings({Finding(Issue::muted, VerdictLevel::poor, "Muted", "Unmute it.")}, VerdictLevel::good);
    view.apply(muted, Date());
    SectionMotion* findingsMotion = motionOf(only<FindingsCard>(view));
    ASSERT_NE(findingsMotion, nullptr);
    ASSERT_TRUE(only<FindingsCard>(view)->isVisibleTo(&view));
    EXPECT_NE(only<FindingsCard>(view)->graphicsEffect(), nullptr); // it comes in too
    findingsMotion->animation().setCurrentTime(findingsMotion->animation().duration());
    laidOut();
    muted.checkResult = talvane::testing::checkResultOn(usb);
    view.apply(muted, Date());
    auto* result = only<CheckResultCard>(view);
    ASSERT_TRUE(result->isVisibleTo(&view));
    EXPECT_FALSE(only<FindingsCard>(view)->isVisibleTo(&view));
    LeavingSection* findingsPicture = findingsMotion->leaving();
    ASSERT_NE(findingsPicture, nullptr);
    const QObjectList stacked = result->parentWidget()->children(); // drawn in this order
    EXPECT_LT(stacked.indexOf(findingsPicture), stacked.indexOf(result));

    // Drawn as an image halfway: the motion jumps to its end, and so does the next one.
    view.apply(PanelState(), Date());
    ASSERT_NE(liveMotion->leaving(), nullptr);
    ViewEnvironment::setSnapshot(view, true);
    EXPECT_EQ(liveMotion->leaving(), nullptr);
    EXPECT_EQ(entryMotion->leaving(), nullptr);
    view.apply(listening, Date());
    EXPECT_TRUE(live->isVisibleTo(&view));
    EXPECT_EQ(live->graphicsEffect(), nullptr);
    view.apply(PanelState(), Date());
    EXPECT_EQ(liveMotion->leaving(), nullptr);
}
