/*
 * Tests Launch, which wires a model to the tray status item, the floating panel, alert bubbles,
 * the recordings window and the login item. The fixture replaces the panel, alerts, quitting,
 * bubble screens and tray discovery with recorders, so each test reads what the launch asked for
 * from plain vectors and flags. Tests decide whether a tray exists, and which kind, through the
 * stored trayFound callback. begin() builds and starts the launch and drains the main queue;
 * settle() and main->drain() then run whatever the model changes queued. XDG_CONFIG_HOME points
 * into the test directory during each test and is restored afterwards.
 */
#include "Talvane/shell/Launch.hpp"

#include "Talvane/shell/StatusItem.hpp"
#include "Talvane/views/BubbleViews.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/RecordingsWindow.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/loginitem/LoginItem.hpp"
#include "tests/Talvane/app/ModelFixture.hpp"
#include "tests/support/QtApp.hpp"

#include <QAbstractButton>

#include <filesystem>
#include <fstream>

namespace talvane {
namespace {

using Kind = StatusRules::MenuRow::Kind;

// Puts a program name first, as an argv would have it, so that the cases only need to list the
// flags.
LaunchOptions parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "talvane");
    return LaunchOptions::parse(arguments);
}

// A launch around a model on the in-memory backend, with a panel that only
// records what it was asked to do.
class LaunchTest : public testing::ModelFixture {
protected:
    void SetUp() override {
        test::qtApp();
        ViewEnvironment::setDesktop(Appearance::light, false);
        ModelFixture::SetUp();
        // The caller's XDG_CONFIG_HOME, or the fact that it was unset, is kept so TearDown can
        // restore it exactly; meanwhile the login item writes under the test directory.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        savedConfig = config ? std::optional<std::string>(config) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    }
    void TearDown() override {
        // The launch is dropped before the model fixture tears down, because it was built around
        // that model and its main queue.
        launch.reset();
        if (savedConfig) {
            ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        ModelFixture::TearDown();
    }

    // `options` are the launch's; the model is always a report run here, so
    // that it keeps its settings to itself.
    void begin(const LaunchOptions& options = {}) {
        make(options);
        Launch::Environment environment;
        // Each show records whether the panel should take the keyboard focus and whether a click
        // on the icon opened it.
        environment.panel.show = [this](bool key, bool byClick) {
            shown.push_back(key);
            shownByClick.push_back(byClick);
            visible = true;
        };
        environment.panel.hide = [this] { visible = false; };
        environment.panel.visible = [this] { return visible; };
        environment.panel.setPinned = [this](bool pinned) { panelPinned = pinned; };
        environment.alert = [this](const std::string& message, const std::string& informative) {
            alerts.push_back(message + " | " + informative);
        };
        environment.quit = [] {};
        // The panel always reports an anchor at the tray icon, which gives bubbles a place to
        // appear.
        environment.panel.anchor = [this] { return anchor; };
        AlertBubble::Environment bubble;
        bubble.screens = [] { return std::vector<Placement::Screen>{{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}}}; };
        bubble.callerWindow = [](const std::string&) { return std::nullopt; };
        bubble.now = [this] { return clock->now(); };
        bubble.onAllDesktops = [](QWidget&) {};
        bubble.mainQueue = main;
        environment.bubble = bubble;
        environment.panel.setStandalone = [this](bool on) { standalone.push_back(on); };
        // No session bus in unit tests: the tray is whatever the test says.
        environment.findTray = [this](std::function<void(TrayHost::Found)> found) -> std::unique_ptr<QObject> {
            trayFound = std::move(found);
            return std::make_unique<QObject>();
        };
        launch = std::make_unique<Launch>(options, model, main, std::move(environment));
        launch->start();
        // Runs the work that start() queued, so tests begin from the launch's first settled state.
        main->drain();
    }

    std::vector<Kind> menuKinds() {
        std::vector<Kind> kinds;
        for (const auto& row : launch->status().menuRows()) kinds.push_back(row.kind);
        return kinds;
    }

    std::unique_ptr<Launch> launch;
    std::function<void(TrayHost::Found)> trayFound;
    std::vector<bool> standalone;
    std::vector<bool> shown;
    std::vector<bool> shownByClick;
    bool visible = false;
    bool panelPinned = false;
    std::optional<Placement::Anchor> anchor = Placement::Anchor{{1800, 4, 24, 24}, true};
    std::vector<std::string> alerts;
    std::optional<std::string> savedConfig;
};

TEST_F(LaunchTest, ABurstOfModelChangesRefreshesTheStatusItemOnceAndTheNextChangeAgain) {
    begin(parse({"--no-panel"}));
    // Three changes are made before anything settles.
    model->memoRequested.set(true);
    model->pendingUndo.set(FixOutcome::Undo::mute("usb"));
    model->fixStatus.set(FixStatus{"Unmuted", true, false, std::nullopt});
    const std::size_t before = launch->refreshes();
    // The three changes are coalesced into one refresh.
    settle();
    EXPECT_EQ(launch->refreshes(), before + 1);
    // rfind at position 0 tests for a prefix: while a memo is requested, the tooltip begins by
    // naming the recording.
    EXPECT_EQ(launch->status().tooltip().rfind("Talvane \u2014 Recording", 0), 0u) << launch->status().tooltip();
    // While a memo is requested, the menu has no check row.
    EXPECT_EQ(menuKinds(), (std::vector<Kind>{Kind::open, Kind::undo, Kind::separator, Kind::quit}));
    EXPECT_EQ(launch->status().menuRows()[1].title, "Undo: Unmuted");

    // Tracking was armed again by the refresh.
    model->memoRequested.set(false);
    settle();
    EXPECT_EQ(launch->refreshes(), before + 2);
    EXPECT_EQ(menuKinds(), (std::vector<Kind>{Kind::open, Kind::check, Kind::undo, Kind::separator, Kind::quit}));
    EXPECT_EQ(launch->status().tooltip().find("Recording"), std::string::npos);
    // Nothing changed since the last refresh, so there is no further refresh.
    settle();
    EXPECT_EQ(launch->refreshes(), before + 2);
}

TEST_F(LaunchTest, TheUndoEntryNamesTheOfferTheFixOrTheLastFix) {
    begin(parse({"--no-panel"}));
    struct Case {
        std::optional<FixStatus> status;
        std::string title;
    };
    // The undo row takes the fix's own offer text when there is one. Otherwise it reads "Undo: "
    // followed by the fix message, and with no status at all it uses a generic line.
    for (const auto& c : {Case{FixStatus{"Raised the volume", true, false, "Use USB Mic"}, "Use USB Mic"},
                          Case{FixStatus{"Raised the volume", true, false, std::nullopt}, "Undo: Raised the volume"},
                          Case{std::nullopt, "Undo: the last fix"}}) {
        // Clearing and draining first makes each later pendingUndo set a real change, so the menu
        // is rebuilt every time.
        model->pendingUndo.set(std::nullopt);
        main->drain();
        model->fixStatus.set(c.status);
        model->pendingUndo.set(FixOutcome::Undo::volume("usb", 0.5f));
        main->drain();
        const auto rows = launch->status().menuRows();
        // The five rows are open, check, undo, separator and quit.
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[2].title, c.title);
    }
    model->pendingUndo.set(std::nullopt);
    main->drain();
    EXPECT_EQ(menuKinds(), (std::vector<Kind>{Kind::open, Kind::check, Kind::separator, Kind::quit}));
}

TEST_F(LaunchTest, ACheckPinsAnUnpinnedPanelForItsLengthAndLeavesTheUsersPinAlone) {
    begin(parse({"--no-panel"}));
    // The user pinned first: the check neither pins nor unpins.
    launch->togglePin();
    launch->checkRunning(true);
    launch->checkRunning(false);
    EXPECT_TRUE(launch->pinned());
    EXPECT_TRUE(model->pinned.peek());

    // Unpinned when the check starts: unpinned at its end, even though the
    // user toggled the pin in between.
    launch->togglePin();
    launch->checkRunning(true);
    EXPECT_TRUE(panelPinned);
    EXPECT_TRUE(launch->pinnedForCheck());
    // The two toggles leave the pin as the check set it; because the check did the pinning, its
    // end unpins.
    launch->togglePin();
    launch->togglePin();
    launch->checkRunning(false);
    EXPECT_FALSE(panelPinned);
    EXPECT_FALSE(model->pinned.peek());
    EXPECT_FALSE(launch->pinnedForCheck());
}

TEST_F(LaunchTest, InAReportRunACheckPinsOnlyAShownPanelAndAlwaysUnpinsWhatItPinned) {
    begin(parse({"--report", dir + "/launch.jsonl", "--no-panel"}));
    launch->checkRunning(true);
    EXPECT_FALSE(launch->pinned()) << "a hidden panel is not pinned";
    launch->checkRunning(false);
    EXPECT_FALSE(launch->pinned());

    launch->showPanel(false);
    launch->checkRunning(true);
    EXPECT_TRUE(launch->pinned());
    // Hiding the panel ends the check: the pin must not outlive it.
    visible = false;
    launch->checkRunning(false);
    EXPECT_FALSE(launch->pinned());
    EXPECT_FALSE(model->pinned.peek());
}

TEST_F(LaunchTest, TheFirstLaunchShowsThePanelAndLaterOnesOnlyWhenAsked) {
    struct Case {
        bool launchedBefore;
        LaunchOptions options;
        bool shows;
        bool pinned; // by --pinned, or by the check that --start-check runs
    };
    // A store without hasLaunched stands for a first launch, which shows the panel unless
    // --no-panel is given. --start-check shows it too, and the check it runs leaves the panel
    // pinned.
    const std::vector<Case> cases{
        {false, parse({}), true, false},
        {true, parse({}), false, false},
        {false, parse({"--no-panel"}), false, false},
        {true, parse({"--start-check"}), true, true},
        {true, parse({"--start-check", "--no-panel"}), false, true},
        {true, parse({"--pinned"}), true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // A fresh in-memory store for each case, so hasLaunched is set only where the case says.
        store = UserDefaults::inMemory();
        if (c.launchedBefore) store->set("hasLaunched", true);
        shown.clear();
        shownByClick.clear();
        launch.reset();
        // The previous model is stopped before begin() calls make() with this case's options.
        if (model) model->stopForExit();
        begin(c.options);
        // A launch shows the panel without giving it the keyboard focus.
        EXPECT_EQ(shown, c.shows ? std::vector<bool>{false} : std::vector<bool>{}) << "case " << i;
        // Wherever the pointer happens to be at launch says nothing of the icon.
        EXPECT_EQ(shownByClick, c.shows ? std::vector<bool>{false} : std::vector<bool>{}) << "case " << i;
        // Every launch marks that it has launched, whether or not it showed the panel.
        EXPECT_TRUE(store->boolean("hasLaunched")) << "case " << i;
        EXPECT_EQ(model->pinned.peek(), c.pinned) << "case " << i;
    }
}

TEST_F(LaunchTest, TheStatusItemOpensHidesAndChecks) {
    begin(parse({"--no-panel"}));
    launch->status().onClick();
    EXPECT_EQ(shown, std::vector<bool>{true}) << "a click shows the panel as key window";
    launch->status().onClick();
    EXPECT_FALSE(visible) << "a second click hides it";
    launch->status().onOpen();
    EXPECT_TRUE(visible);
    launch->status().onOpen();
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true})) << "Open Talvane always shows it";
    // Only a click on the icon has the pointer at the icon; the menu's entry,
    // the check and a bubble leave the pointer out.
    launch->status().onClick();
    launch->status().onCheck();
    launch->bubble().onClick();
    // Tracing the calls: the first click adds true. The two Open entries, the check and the bubble
    // each add false. The second and third clicks hid the panel, so they added nothing.
    EXPECT_EQ(shownByClick, (std::vector<bool>{true, false, false, false, false})) << "the last click hid it";
}

TEST_F(LaunchTest, TheRecordingsWindowComesInFrontOfAnUnpinnedPanel) {
    struct Case {
        const char* name;
        bool pinned;
        bool noTray;
        bool panelStays;
    };
    for (const Case& c :
         {Case{"unpinned: the panel goes", false, false, false}, Case{"pinned: the panel stays", true, false, true},
          Case{"no tray: the ordinary window stays", false, true, true}}) {
        SCOPED_TRACE(c.name);
        launch.reset();
        if (model) model->stopForExit();
        store->set("hasLaunched", true);
        begin(parse({"--no-panel"}));
        // The tray outcome arrives only now, through the stored callback.
        trayFound(c.noTray ? TrayHost::Found::none : TrayHost::Found::xembed);
        if (c.pinned) launch->togglePin();
        launch->showPanel(false);
        ASSERT_TRUE(visible);
        // Goes through the same actions the views use.
        launch->makeActions().showRecordings();
        ASSERT_NE(launch->recordingsWindow(), nullptr);
        ASSERT_NE(launch->recordingsWindow()->window(), nullptr);
        EXPECT_TRUE(launch->recordingsWindow()->window()->isVisible());
        // Only an unpinned panel that floats over a tray is hidden to make way for the window.
        EXPECT_EQ(visible, c.panelStays);
    }
}

TEST_F(LaunchTest, WithNoTrayThePanelComesUpStandaloneUntilATrayAppears) {
    store->set("hasLaunched", true);
    begin(parse({"--no-panel"}));
    ASSERT_TRUE(trayFound) << "the launch looks for a tray";
    EXPECT_TRUE(shown.empty());
    // The launch is told that no tray exists.
    trayFound(TrayHost::Found::none);
    EXPECT_EQ(standalone, std::vector<bool>{true}) << "an ordinary window that stays up";
    EXPECT_EQ(shown, std::vector<bool>{false}) << "shown at once, even with --no-panel";
    EXPECT_FALSE(launch->status().attached());

    // An XEmbed tray now turns up.
    trayFound(TrayHost::Found::xembed);
    EXPECT_TRUE(launch->status().attached()) << "a tray that appears later is taken up";
    EXPECT_EQ(standalone, (std::vector<bool>{true, false})) << "the panel floats again";
    EXPECT_TRUE(visible) << "and stays up until the user hides it";
}

TEST_F(LaunchTest, WithATrayThereTheIconComesAtOnceAndThePanelStaysAway) {
    store->set("hasLaunched", true);
    for (const auto found : {TrayHost::Found::statusNotifier, TrayHost::Found::xembed}) {
        launch.reset();
        if (model) model->stopForExit();
        shown.clear();
        standalone.clear();
        begin(parse({}));
        trayFound(found);
        EXPECT_TRUE(launch->status().attached());
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(standalone.empty());
    }
}

TEST_F(LaunchTest, OpeningAtLoginWritesTheAutostartEntryAndAFailureIsShown) {
    begin(parse({"--no-panel"}));
    launch->setOpenAtLogin(true);
    EXPECT_TRUE(std::filesystem::exists(LoginItem::filePath()));
    EXPECT_TRUE(model->openAtLogin.peek());
    launch->setOpenAtLogin(false);
    EXPECT_FALSE(model->openAtLogin.peek());
    EXPECT_TRUE(alerts.empty());

    // The autostart folder cannot be made: a file is in the way.
    std::filesystem::create_directories(dir + "/blocked");
    // A file named autostart sits where the directory has to go, so creating the directory fails.
    std::ofstream(dir + "/blocked/autostart") << "x";
    ::setenv("XDG_CONFIG_HOME", (dir + "/blocked").c_str(), 1);
    launch->setOpenAtLogin(true);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("Couldn't add to login items | ", 0), 0u) << alerts[0];
    EXPECT_GT(alerts[0].size(), std::string("Couldn't add to login items | ").size()) << "the reason is given";
    EXPECT_FALSE(model->openAtLogin.peek()) << "the switch goes back to off";
}

TEST_F(LaunchTest, MicControlsWithNoMicrophoneToControlChangeNothing) {
    begin(parse({"--no-panel"}));
    // No microphone is under control, so the volume and mute actions have nothing to act on.
    ASSERT_FALSE(model->controlsUID());
    const auto before = model->inputVolume.peek();
    auto actions = launch->makeActions();
    actions.setInputVolume(0.3f);
    actions.setInputMuted(true);
    settle();
    EXPECT_EQ(model->inputVolume.peek(), before);
    EXPECT_EQ(model->inputMuted.peek(), std::nullopt);
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// Returns the first button anywhere under root whose text or accessible name equals name, or
// nullptr if none matches.
QAbstractButton* buttonNamed(const QWidget& root, const QString& name) {
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->text() == name || b->accessibleName() == name) return b;
    return nullptr;
}

// A launch whose model hears a settled call on a USB microphone.
class LaunchBubbleTest : public LaunchTest {
protected:
    // Starts the launch, adds a microphone with id "usb", reports a call on it, then moves the
    // clock on 3.1 s and ticks so the model treats the call as settled.
    void call(const LaunchOptions& options) {
        begin(options);
        addMic("usb", "USB Mic");
        model->worldChanged(worldOf({"usb"}, {callOn("usb", 4242, "Meet")}));
        clock->advance(3.1);
        model->tick();
        settle();
    }
    // Feeds a result whose verdict is stopped by clipping on the usb microphone, which raises that
    // finding.
    void clipping() { result(Meters(), stoppedBy(Issue::clipping, factsOf("usb"))); }
    // Returns the live bubble inside the bubble window, or nullptr when no bubble window is up.
    const LiveBubble* live() const {
        QWidget* window = launch->bubble().window();
        return window ? window->findChild<LiveBubble*>() : nullptr;
    }
};

TEST_F(LaunchBubbleTest, ARaisedFindingShowsTheBubbleAndAClearedOneHidesIt) {
    call(parse({"--no-panel"}));
    clipping();
    const LiveBubble* bubble = live();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->view()->content().headline, stoppedBy(Issue::clipping, factsOf("usb")).top->title);
    // The bubble rule records clipping as the issue it has shown.
    EXPECT_EQ(model->bubble.peek().shown, Issue::clipping);

    // Its text opens the panel as the key window.
    buttonNamed(*launch->bubble().window(), QString::fromStdString(bubble->view()->content().accessibleText))->click();
    EXPECT_EQ(shown, std::vector<bool>{true});
    EXPECT_EQ(launch->bubble().window(), nullptr);

    // Shown again in a fresh call, then the verdict clears: the rule hides it.
    model->bubble.mutate([](BubbleRule& rule) { rule = BubbleRule(); });
    clipping();
    ASSERT_NE(live(), nullptr);
    // An idle verdict clears the finding.
    result(Meters(), Verdict::idle());
    EXPECT_EQ(launch->bubble().window(), nullptr);
}

TEST_F(LaunchBubbleTest, ClosingFreesTheRuleAndNotRightSnoozesTheIssue) {
    call(parse({"--no-panel"}));
    clipping();
    ASSERT_NE(live(), nullptr);
    buttonNamed(*launch->bubble().window(), "Close")->click();
    // Closing clears the shown issue without snoozing it.
    EXPECT_EQ(model->bubble.peek().shown, std::nullopt);
    EXPECT_FALSE(model->bubble.peek().snoozed.contains(Issue::clipping));

    model->bubble.mutate([](BubbleRule& rule) { rule = BubbleRule(); });
    clipping();
    ASSERT_NE(live(), nullptr);
    QAbstractButton* notRight = buttonNamed(*launch->bubble().window(), "Not right");
    ASSERT_NE(notRight, nullptr);
    notRight->click();
    EXPECT_TRUE(model->bubble.peek().snoozed.contains(Issue::clipping));
    EXPECT_EQ(launch->bubble().window(), nullptr);
}

TEST_F(LaunchBubbleTest, ANewBubbleShowsItsOwnFindingAndOnlyTheLineOfAFixMadeWhileItIsUp) {
    call(parse({"--no-panel"}));
    // What earlier fixes left on the fix line: an offer to switch back.
    model->pendingUndo.set(FixOutcome::Undo::input("desk"));
    model->fixStatus.set(FixStatus{"Your input is still USB Mic.", false, false, "Use Desk Mic"});
    clipping();
    ASSERT_NE(live(), nullptr);
    const BubbleContent shown = live()->view()->content();
    EXPECT_EQ(shown.headline, stoppedBy(Issue::clipping, factsOf("usb")).top->title);
    EXPECT_FALSE(shown.finished);
    // The new bubble leads with its own finding and offers a fix and "Not right", instead of
    // showing the earlier fix line.
    EXPECT_TRUE(shown.fixButton);
    EXPECT_TRUE(shown.notRight);

    // A fix started while it is up is its own to follow.
    model->pendingUndo.set(std::nullopt);
    // A volume fix applied while the bubble is up; the bubble then shows that fix's finished line.
    model->applyFix(Fix::volume(false), false);
    settle();
    ASSERT_NE(live(), nullptr);
    ASSERT_TRUE(model->fixStatus.peek());
    EXPECT_TRUE(live()->view()->content().finished);
    EXPECT_EQ(live()->view()->content().headline, model->fixStatus.peek()->message);
}

TEST_F(LaunchBubbleTest, AReportRunShowsNoBubbleButAHideStillDismisses) {
    call(parse({"--report", dir + "/launch.jsonl", "--no-panel"}));
    clipping();
    EXPECT_EQ(launch->bubble().window(), nullptr);
    EXPECT_EQ(model->bubble.peek().shown, Issue::clipping) << "the rule still ran";

    // A bubble up by other means goes on the rule's hide.
    launch->bubble().showCallEnd(HistoryEntry(), anchor, [] {});
    ASSERT_NE(launch->bubble().window(), nullptr);
    model->onBubble(BubbleRule::Action::hide());
    EXPECT_EQ(launch->bubble().window(), nullptr);
}

TEST_F(LaunchBubbleTest, AnEndedCallShowsItsBubbleOnlyWithThePanelHidden) {
    HistoryEntry entry;
    entry.mic.name = "USB Mic";
    entry.seconds = 75;
    struct Case {
        std::vector<std::string> arguments;
        bool panelVisible;
        bool bubble;
    };
    // Three cases: panel hidden gives a bubble; panel visible gives none; a report run gives none
    // either.
    for (const auto& c : {Case{{"--no-panel"}, false, true}, Case{{"--no-panel"}, true, false},
                          Case{{"--report", dir + "/ended.jsonl", "--no-panel"}, false, false}}) {
        launch.reset();
        begin(parse(c.arguments));
        // Set after begin(), so the launch sees the panel as the case says when the call ends.
        visible = c.panelVisible;
        ASSERT_TRUE(model->onCallEnded);
        model->onCallEnded(entry);
        QWidget* window = launch->bubble().window();
        ASSERT_EQ(window != nullptr, c.bubble) << c.arguments.size() << " " << c.panelVisible;
        if (!window) continue;
        ASSERT_NE(window->findChild<CallEndBubble*>(), nullptr);
        // The Recordings button opens the recordings window and closes the bubble.
        buttonNamed(*window, "Recordings")->click();
        ASSERT_NE(launch->recordingsWindow(), nullptr);
        ASSERT_NE(launch->recordingsWindow()->window(), nullptr);
        EXPECT_TRUE(launch->recordingsWindow()->window()->isVisible());
        EXPECT_EQ(launch->bubble().window(), nullptr);
    }
}

TEST_F(LaunchBubbleTest, TheEndedCallBubbleCarriesTheSpeakersNoteOfItsEntry) {
    using S = HistoryEntry::Speakers;
    // Shown for a scored call whose far side may have counted; hidden otherwise.
    for (const auto& [speakers, scored, shown] : {std::tuple{std::optional(S::counted), true, true},
                                                  {std::optional(S::denied), true, true},
                                                  {std::optional(S::leftOut), true, false},
                                                  {std::optional<S>(), true, false},
                                                  {std::optional(S::counted), false, false}}) {
        launch.reset();
        begin(parse({"--no-panel"}));
        HistoryEntry entry;
        entry.mic.name = "USB Mic";
        entry.seconds = 75;
        entry.speakers = speakers;
        // An entry counts as scored once it has a score.
        if (scored) entry.score = CallScore{80, {}, std::nullopt};
        model->onCallEnded(entry);
        QWidget* window = launch->bubble().window();
        ASSERT_NE(window, nullptr);
        auto* bubble = window->findChild<CallEndBubble*>();
        ASSERT_NE(bubble, nullptr);
        // The views carry no meta-object of their own, so they are told apart by type.
        SpeakersNote* shownNote = nullptr;
        for (QWidget* w : bubble->findChildren<QWidget*>())
            if (auto* n = dynamic_cast<SpeakersNote*>(w)) shownNote = n;
        ASSERT_NE(shownNote, nullptr) << "the bubble always holds the note's place";
        // The note keeps its place in the bubble but stays hidden unless the case says it is
        // shown.
        ASSERT_EQ(shownNote->isVisibleTo(bubble), shown) << static_cast<int>(speakers.value_or(S::leftOut)) << scored;
        if (!shown) continue;
        std::vector<std::string> texts;
        for (QWidget* w : shownNote->findChildren<QWidget*>())
            if (const auto* block = dynamic_cast<TextBlock*>(w)) texts.push_back(block->text().toStdString());
        // The text shown is the one note() returns for that speakers value.
        EXPECT_EQ(texts, std::vector<std::string>{std::string(*note(*speakers))});
    }
}

} // namespace
} // namespace talvane
