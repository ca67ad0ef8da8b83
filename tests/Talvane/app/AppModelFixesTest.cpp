/*
 * Tests how the app model carries out the fixes a check result offers (volume raises,
 * default-input switches, settings openers) and what it shows, logs and offers afterwards. Each
 * test builds a model through ModelFixture with simulated mics, feeds it world snapshots through
 * worldChanged, and advances the fake clock and drains the queues with settle so the asynchronous
 * control writes land before fixStatus, pendingUndo, the check state and the report lines are
 * asserted. The two helpers below run a check to its end and carry a pending input switch through
 * the queues before the watcher reports the new default.
 */
#include "tests/Talvane/app/ModelFixture.hpp"

namespace talvane {
namespace {

using Reading = MicControlIO::Reading;
using Undo = FixOutcome::Undo;

class AppModelFixesTest : public testing::ModelFixture {
protected:
    // A finished check on the default mic, so the result offers its fixes.
    void checkOnce() {
        // The check must start, or the helper has nothing to finish; settle then lets the finished
        // result reach checkResult.
        ASSERT_TRUE(model->startCheck(std::nullopt, false));
        result();
        model->finishCheckNow();
        settle();
        ASSERT_TRUE(model->checkResult.peek());
    }
    // Carries out a pending default-input switch up to its completion, with
    // the watcher's news of the new default arriving first, as it does when
    // the sound server reports the change.
    void switchTo(const std::vector<std::string>& inputs, const std::string& uid, std::vector<InputUser> users = {}) {
        // The analysis queue's empty sync waits for work already posted there, then the main and
        // controls queues are drained, so the switch's writes are done before worldChanged brings
        // the new default, in the same order a real switch would see them.
        analysis->sync([] {});
        MainQueue::shared()->drain();
        controls->drain();
        model->worldChanged(worldOf(inputs, std::move(users), uid));
        settle();
    }
};

TEST_F(AppModelFixesTest, AVolumeFixFromTheResultRaisesChecksAgainAndUndoes) {
    addMic("desk", "Desk Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk"}));
    // Gives the model a known reading of 40 %, the level the raise starts from and the undo
    // returns to.
    model->applyReading(Reading{0.4f, false}, true);
    checkOnce();

    model->applyFix(Fix::volume(true), true);
    // The status becomes the applying state synchronously; the device write and the final message
    // arrive only after settle.
    EXPECT_EQ(model->fixStatus.peek(), (FixStatus{"Applying…", false, true, std::nullopt}));
    settle();
    const std::string raised = "Raised Desk Mic's input from 40 % to 55 %.";
    EXPECT_EQ(model->fixStatus.peek(), (FixStatus{raised, false, false, std::nullopt}));
    EXPECT_EQ(model->pendingUndo.peek(), Undo::volume("desk", 0.4f));
    EXPECT_EQ(lines("fix"), (std::vector<nlohmann::json>{
                                {{"event", "fix"}, {"fix", "Raise input"}, {"ok", true}, {"message", raised}}}));
    EXPECT_FLOAT_EQ(*model->inputVolume.peek(), 0.55f) << "the controls are read again";

    // The fix re-checks the mic, and the new check is compared with the old.
    ASSERT_TRUE(model->check().running());
    // beforeOutcome keeps the result from before the change so the re-check can be compared with
    // it; it empties once that re-check finishes.
    ASSERT_TRUE(model->check().beforeOutcome());
    EXPECT_EQ(model->checkPhase.peek()->note, raised + " Checking again.");
    EXPECT_FALSE(model->shownFixStatus(*model->fixStatus.peek()).canUndo) << "no undo while the check runs";
    result();
    model->finishCheckNow();
    settle();
    EXPECT_FALSE(model->check().beforeOutcome());
    ASSERT_TRUE(model->checkResult.peek()->before);
    const auto end = lines("check").back();
    // Nothing was spoken in either check, so only the input level differs: 40 % before, 55 %
    // after.
    EXPECT_EQ(end["comparison"], "Before: No voice heard. After: No voice heard.");
    EXPECT_EQ(end["inputBefore"], "40 %");
    EXPECT_EQ(end["inputAfter"], "55 %");
    EXPECT_TRUE(model->shownFixStatus(*model->fixStatus.peek()).canUndo);

    // pendingUndo empties as soon as the undo starts; after settle the device and the shown result
    // both hold 0.4 again.
    model->undoFix();
    EXPECT_EQ(model->fixStatus.peek()->message, "Undoing…");
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
    settle();
    EXPECT_EQ(model->fixStatus.peek(), (FixStatus{"Undone.", false, false, std::nullopt}));
    EXPECT_FLOAT_EQ(volumeOf("desk"), 0.4f);
    EXPECT_FLOAT_EQ(*model->checkResult.peek()->outcome.inputVolume, 0.4f) << "the result shows the restored volume";
    EXPECT_EQ(lines("undo"), (std::vector<nlohmann::json>{{{"event", "undo"}, {"ok", true}}}));
}

TEST_F(AppModelFixesTest, OneFixAtATimeNoTraceWithoutAMicAndSettingsFixesOnlyOpenTheTool) {
    addMic("desk", "Desk Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk"}));
    // Without listen-always or an engine nothing is monitored, so the request leaves no status at
    // all.
    model->applyFix(Fix::volume(true), false);
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt) << "nothing is monitored";

    model->setListenAlways(true);
    model->applyFix(Fix::openSoundSettings(), false);
    model->applyFix(Fix::openPrivacySettings(), false);
    EXPECT_EQ(soundSettingsOpened, 2);
    // The settings openers call the tool directly and never go through the fix machinery, so its
    // generation stays at zero and no status appears.
    EXPECT_EQ(model->fixing().generation(), 0);
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt);

    // With no tool to open, the user is told what to install, in an alert.
    std::vector<std::pair<std::string, std::string>> alerts;
    // alert is a replaceable hook on the model; the lambda holds alerts by reference, which lives
    // to the end of the test.
    model->alert = [&alerts](const std::string& message, const std::string& informative) {
        alerts.emplace_back(message, informative);
    };
    model->applyFix(Fix::openSoundSettings(), false);
    EXPECT_TRUE(alerts.empty()) << "opened: nothing to tell";
    // Setting soundSettingsFailure makes the fixture's opener fail with this text; the privacy fix
    // goes through the same opener, so its alert still names Sound Settings.
    soundSettingsFailure = "No sound settings program is installed.";
    model->applyFix(Fix::openPrivacySettings(), false);
    EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::string>>{
                          {"Couldn't open Sound Settings", "No sound settings program is installed."}}));
    soundSettingsFailure.reset();

    // The second request arrives while the first is pending and is dropped rather than queued: one
    // raise to 55 % and one fix line.
    model->applyFix(Fix::volume(true), false);
    model->applyFix(Fix::volume(false), false);
    EXPECT_EQ(model->fixing().generation(), 1) << "the second fix waits for nothing: it is dropped";
    settle();
    EXPECT_FLOAT_EQ(volumeOf("desk"), 0.55f);
    EXPECT_TRUE(lines("fix").size() == 1);
}

TEST_F(AppModelFixesTest, TheFollowUpConcernsTheFixesOwnMicAndARefusedRecheckComparesNothing) {
    addMic("desk", "Desk Mic", 0.4f);
    addMic("usb", "USB Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk", "usb"}));
    model->applyReading(Reading{0.4f, false}, true);
    // A result about the USB mic while the desk mic is current.
    model->checkResult.set(resultOn(factsOf("usb"), std::nullopt, 0.4f));
    // controlsUID follows the current default, desk, while the result concerns usb, so the shown
    // controls and the mic the fix targets differ.
    ASSERT_EQ(model->controlsUID(), "desk");

    // A check of the desk mic runs, so the re-check cannot start.
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // The usb result is set again after the check started, so the change is still taken from a
    // result about usb.
    model->checkResult.set(resultOn(factsOf("usb"), std::nullopt, 0.4f));
    model->applyFix(Fix::volume(true), true);
    settle();
    EXPECT_FLOAT_EQ(volumeOf("usb"), 0.55f) << "the fix went to the result's mic";
    EXPECT_FLOAT_EQ(*model->inputVolume.peek(), 0.4f) << "the desk mic's shown volume is not the USB mic's";
    EXPECT_EQ(model->check().targetUID(), std::nullopt) << "the desk mic's check runs on";
    EXPECT_FALSE(model->check().beforeOutcome()) << "no check started, so nothing waits to be compared";

    // With the desk check ended, a second raise can start its re-check, and that re-check targets
    // usb, the mic the result concerns.
    model->finishCheckNow();
    model->checkResult.set(resultOn(factsOf("usb"), std::nullopt, 0.55f));
    model->applyFix(Fix::volume(true), true);
    settle();
    ASSERT_TRUE(model->check().running());
    EXPECT_EQ(model->check().targetUID(), "usb") << "the check runs again on the mic the fix was for";
    EXPECT_TRUE(model->check().beforeOutcome());
}

TEST_F(AppModelFixesTest, SwitchesChainUndoAndAreOfferedBackAfterTheMicWasUsed) {
    // a is the built-in default; b and c are the switch targets.
    hw->setDefaultInput(addMic("a", "A Mic", 0.5f, false, hal::TransportCode::builtIn));
    addMic("b", "B Mic");
    addMic("c", "C Mic");
    const std::vector<std::string> all{"a", "b", "c"};
    make();
    model->worldChanged(worldOf(all));
    model->setListenAlways(true);

    model->applyFix(Fix::use(factsOf("b")), false);
    // The engine on the old default is suspended before the default changes and resumes only once
    // the new default is reported.
    EXPECT_TRUE(model->fixing().engineSuspended());
    EXPECT_FALSE(model->engine()) << "the old default input is let go first";
    switchTo(all, "b");
    EXPECT_FALSE(model->fixing().engineSuspended());
    EXPECT_EQ(model->fixStatus.peek()->message, "Using B Mic.");
    // The switch keeps its origin, a, and the store holds the same JSON, which a later launch
    // reads back.
    EXPECT_EQ(model->fixing().inputSwitch(), (InputSwitch{"a", "b"}));
    EXPECT_EQ(store->object("inputSwitch"), (InputSwitch{"a", "b"}.toJSON()));

    model->applyFix(Fix::use(factsOf("c")), false);
    switchTo(all, "c");
    // Chained switches keep the first origin, a then b then c giving {a, c}, while pendingUndo
    // points one step back, to b.
    EXPECT_EQ(model->fixing().inputSwitch(), (InputSwitch{"a", "c"}));
    EXPECT_EQ(model->pendingUndo.peek(), Undo::input("b"));

    model->undoFix();
    switchTo(all, "b");
    EXPECT_EQ(model->fixStatus.peek()->message, "Using B Mic.");
    EXPECT_EQ(model->fixing().inputSwitch(), (InputSwitch{"a", "b"}));

    // No offer before the mic was used since the switch and then left quiet.
    model->tick();
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
    // A call on b followed by a world without it gives the use and the quiet the offer waits for.
    model->worldChanged(worldOf(all, {testing::ModelFixture::callOn("b")}, "b"));
    model->worldChanged(worldOf(all, {}, "b"));
    // Half a second short of quietSeconds nothing is offered; the last 0.5 s reaches it exactly,
    // and that is enough.
    clock->advance(InputSwitch::quietSeconds - 0.5);
    model->tick();
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
    clock->advance(0.5);
    model->tick();
    // The offer goes back to the switch's origin, a, not to the previous step.
    EXPECT_EQ(model->fixStatus.peek(), (FixStatus{"Your input is still B Mic.", false, false, "Use A Mic"}));
    EXPECT_EQ(model->pendingUndo.peek(), Undo::input("a"));
    EXPECT_EQ(lines("offer"), (std::vector<nlohmann::json>{{{"event", "offer"}, {"uid", "a"}}}));

    // Accepting the offer returns to the origin, which ends the switch and removes it from the
    // store.
    model->undoFix();
    switchTo(all, "a");
    EXPECT_EQ(model->fixStatus.peek()->message, "Using A Mic.");
    EXPECT_EQ(model->fixing().inputSwitch(), std::nullopt);
    EXPECT_FALSE(store->object("inputSwitch"));
}

TEST_F(AppModelFixesTest, AStoredSwitchIsOfferedWithdrawnWhileItsMicIsGoneAndForgottenWhenKeptOrChangedByHand) {
    addMic("a", "A Mic");
    addMic("b", "B Mic");
    // A switch stored earlier; make() reads it back before any world arrives.
    store->set("inputSwitch", InputSwitch{"a", "b"}.toJSON());
    make();
    model->worldChanged(worldOf({"a", "b"}, {}, "b"));
    EXPECT_EQ(model->fixStatus.peek()->offer, "Use A Mic") << "after a relaunch the offer comes at once";

    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    model->worldChanged(worldOf({"b"}, {}, "b"));
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt) << "withdrawn though a check runs";
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
    model->finishCheckNow();
    model->worldChanged(worldOf({"a", "b"}, {}, "b"));
    EXPECT_EQ(model->fixStatus.peek()->offer, "Use A Mic") << "back with its mic";

    // keepInput ends the switch in memory and in the store, and a minute of ticks brings no new
    // offer.
    model->keepInput();
    EXPECT_EQ(model->fixing().inputSwitch(), std::nullopt);
    EXPECT_FALSE(store->object("inputSwitch"));
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt);
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
    clock->advance(60);
    model->tick();
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt) << "nothing more is offered";

    // The default moving to a outside any pending switch ends it, even though a is the switch's
    // own origin.
    model->fixing().setInputSwitchForTesting(InputSwitch{"a", "b"});
    model->worldChanged(worldOf({"a", "b"}, {}, "a"));
    EXPECT_EQ(model->fixing().inputSwitch(), std::nullopt) << "another default chosen by hand ends the switch";
}

TEST_F(AppModelFixesTest, ThreeSecondsAfterAFixTheCallAppIsLookedAt) {
    hw->setDefaultInput(addMic("desk", "Desk Mic", 0.4f, false, hal::TransportCode::builtIn));
    addMic("usb", "USB Mic");
    make();
    // The call stays on desk throughout, so FakeCall is the call app using input when the raise is
    // read back.
    const auto call = testing::ModelFixture::callOn("desk");
    model->worldChanged(worldOf({"desk", "usb"}, {call}));

    struct Case {
        float drift;
        bool noted;
    };
    // Drift is how far the device moves from the written 0.55 before the look: 0.01 passes
    // unnoticed, 0.03 is blamed on the call app, so the tolerance lies between the two.
    for (const Case c : {Case{0.01f, false}, Case{0.03f, true}}) {
        // Each round resets desk to 0.4 so the raise and its 40 % to 55 % message repeat.
        control(*AudioDevices::device("desk"), hal::Selector::volumeScalar, 0, 0.4f);
        model->applyFix(Fix::volume(true), false);
        settle();
        ASSERT_EQ(model->fixStatus.peek()->message, "Raised Desk Mic's input from 40 % to 55 %.");
        control(*AudioDevices::device("desk"), hal::Selector::volumeScalar, 0, 0.55f + c.drift);
        // callAppLookSeconds after the change the model rereads the device and compares it with
        // the value it wrote.
        clock->advance(FixController::callAppLookSeconds);
        settle();
        EXPECT_EQ(model->fixStatus.peek()->message,
                  c.noted ? "FakeCall adjusts your mic volume. Turn that off in its audio settings."
                          : "Raised Desk Mic's input from 40 % to 55 %.")
            << c.drift;
    }

    // After the default moves to usb while the call still uses desk, the look reports that the
    // call app did not follow.
    model->applyFix(Fix::use(factsOf("usb")), false);
    switchTo({"desk", "usb"}, "usb", {call});
    clock->advance(FixController::callAppLookSeconds);
    settle();
    EXPECT_EQ(model->fixStatus.peek()->message, "FakeCall still uses Desk Mic. Pick USB Mic in its audio settings.");
}

TEST_F(AppModelFixesTest, NoLookWhenNoCallAppUsedInputAtTheReadBack) {
    addMic("desk", "Desk Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk"}));
    model->setListenAlways(true);
    // No call app uses input when the raise is read back, so no look is set up; a call and a large
    // drift arriving later change nothing.
    model->applyFix(Fix::volume(true), false);
    settle();
    control(*AudioDevices::device("desk"), hal::Selector::volumeScalar, 0, 0.9f);
    model->worldChanged(worldOf({"desk"}, {testing::ModelFixture::callOn("desk")}));
    clock->advance(FixController::callAppLookSeconds);
    settle();
    EXPECT_EQ(model->fixStatus.peek()->message, "Raised Desk Mic's input from 40 % to 55 %.");
}

TEST_F(AppModelFixesTest, AFinishedFixLineGoesWhenANewFindingOrANewCheckTakesItsPlace) {
    addMic("desk", "Desk Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk"}));
    model->setListenAlways(true);
    // A verdict that stops on clipping of desk, a finding that brings a fix of its own.
    const Verdict clipping = stoppedBy(Issue::clipping, factsOf("desk"));
    const std::string raised = "Raised Desk Mic's input from 40 % to 55 %.";

    // A finding raised after the fix brings its own fix: the line goes, and
    // its undo stays for the status menu.
    model->applyFix(Fix::volume(true), false);
    settle();
    ASSERT_EQ(model->fixStatus.peek()->message, raised);
    result(Meters(), clipping);
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt);
    EXPECT_EQ(model->pendingUndo.peek(), Undo::volume("desk", 0.4f));

    // "Undone." stays while the finding on screen is the same one, and goes
    // when a finding is raised again later.
    model->undoFix();
    settle();
    ASSERT_EQ(model->fixStatus.peek(), (FixStatus{"Undone.", false, false, std::nullopt}));
    // This clipping is the same finding as the one on screen, so "Undone." stays; after the idle
    // verdict the next clipping is raised anew and clears it.
    result(Meters(), clipping);
    result(Meters(), Verdict::idle());
    EXPECT_EQ(model->fixStatus.peek()->message, "Undone.");
    result(Meters(), clipping);
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt);

    // A fix under way and an offer to switch back still say what holds now.
    result(Meters(), Verdict::idle());
    // A status still applying survives a newly raised finding.
    model->applyFix(Fix::volume(false), false);
    result(Meters(), clipping);
    EXPECT_EQ(model->fixStatus.peek()->message, "Applying…");
    settle();
    const FixStatus offer{"Your input is still Desk Mic.", false, false, "Use USB Mic"};
    // The offer is set directly on the observable; it too survives a newly raised finding.
    model->fixStatus.set(offer);
    result(Meters(), Verdict::idle());
    result(Meters(), clipping);
    EXPECT_EQ(model->fixStatus.peek(), offer);

    // A new check shows its own progress.
    model->fixStatus.set(FixStatus{"Undone.", false, false, std::nullopt});
    // startCheck clears the fix line, and the phase has no note, unlike the re-check after a
    // raise, which names the change.
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt);
    EXPECT_EQ(model->checkPhase.peek()->note, std::nullopt);
}

} // namespace
} // namespace talvane
