/*
 * Tests how the model's call tracking follows the mic a call uses: when the call started, notes
 * that the mic vanished or stopped working and when those notes lapse, a call made on a mic other
 * than the one the last check measured, and what the end of a call clears. Each test adds mics
 * through ModelFixture, builds the model, then feeds it worlds of inputs and calling apps while
 * moving the clock.
 */
#include "tests/Talvane/app/ModelFixture.hpp"

#include <cmath>

namespace talvane {
namespace {

class AppModelCallStateTest : public testing::ModelFixture {
protected:
    // By default one app, pid 4242 and named FakeCall, on the given mic.
    static InputUser app(const std::string& uid, std::int32_t pid = 4242, const std::string& name = "FakeCall") {
        return callOn(uid, pid, name);
    }
};

TEST_F(AppModelCallStateTest, AMicThatDropsOutIsNotedAndTheNoteLapsesOnlyWhenTheCallMovedOn) {
    addMic("usb", "USB Mic");
    addMic("builtin", "Built-in Mic", 0.5f, false, hal::TransportCode::builtIn);
    make();
    model->worldChanged(worldOf({"usb", "builtin"}, {app("usb")}));
    // The clock stands at 100 when the call begins.
    EXPECT_EQ(model->calls().callStartedAt(), 100);
    ASSERT_TRUE(model->calls().callDevice());
    EXPECT_EQ(model->calls().callDevice()->uid, "usb");
    clock->advance(5);
    model->worldChanged(worldOf({"usb", "builtin"}, {app("usb")}));
    EXPECT_EQ(model->calls().callStartedAt(), 100) << "the start stays while the call lasts";

    // Unplugged; the call now takes the built-in mic.
    model->worldChanged(worldOf({"builtin"}, {app("builtin")}));
    ASSERT_TRUE(model->calls().cutOut());
    EXPECT_EQ(model->calls().cutOut()->reason, CutOut::Reason::vanished);
    EXPECT_EQ(model->calls().cutOut()->nowUsing, "Built-in Mic");
    EXPECT_EQ(model->calls().cutOut()->app, "FakeCall");
    // The note is stamped with the clock at the time of the change: 100 + 5 = 105.
    EXPECT_EQ(model->calls().cutOutAt(), 105);
    EXPECT_EQ(model->calls().callDevice()->uid, "usb") << "the call is still the USB mic's";
    // The expiry counts from cutOutAt, and the note lapses only once strictly more than the expiry
    // has passed.
    clock->advance(CallTracker::cutOutExpirySeconds);
    model->tick();
    EXPECT_TRUE(model->calls().cutOut()) << "20 s exactly is not yet past";
    clock->advance(0.1);
    model->tick();
    EXPECT_FALSE(model->calls().cutOut());
    EXPECT_FALSE(model->calls().cutOutAt());
    ASSERT_TRUE(model->calls().callDevice());
    // Once the note lapses, the call's device becomes the mic it moved to.
    EXPECT_EQ(model->calls().callDevice()->uid, "builtin") << "the call is now followed on the mic it moved to";
}

TEST_F(AppModelCallStateTest, ADeadMicIsNotedUntilItLivesAgainAndAVanishedOneWithNothingInUseUntilTheCallEnds) {
    addMic("usb", "USB Mic");
    make();
    model->worldChanged(worldOf({"usb"}, {app("usb")}));
    AudioWorld dead = worldOf({"usb"}, {app("usb")});
    // A mic still listed but no longer alive is noted as not alive rather than vanished.
    dead.inputs.front().alive = false;
    model->worldChanged(dead);
    ASSERT_TRUE(model->calls().cutOut());
    EXPECT_EQ(model->calls().cutOut()->reason, CutOut::Reason::notAlive);
    EXPECT_EQ(model->calls().cutOut()->nowUsing, std::nullopt);
    clock->advance(60);
    model->tick();
    // A note with no mic now in use stays, even 60 s later.
    EXPECT_TRUE(model->calls().cutOut()) << "a note without a mic in use does not lapse";
    model->worldChanged(worldOf({"usb"}, {app("usb")}));
    // The note clears as soon as the mic is alive again.
    EXPECT_FALSE(model->calls().cutOut());
    EXPECT_TRUE(model->calls().callDevice()) << "the call's mic is kept";

    AudioWorld gone = worldOf({}, {app("usb")});
    gone.mics.clear();
    model->worldChanged(gone);
    ASSERT_TRUE(model->calls().cutOut());
    EXPECT_EQ(model->calls().cutOut()->reason, CutOut::Reason::vanished);
    EXPECT_EQ(model->calls().cutOut()->nowUsing, std::nullopt);
    clock->advance(60);
    model->tick();
    EXPECT_TRUE(model->calls().cutOut());

    // A world without the app ends the call, clearing the note, the device and the start time.
    model->worldChanged(worldOf({}));
    EXPECT_FALSE(model->calls().cutOut());
    EXPECT_FALSE(model->calls().callDevice());
    EXPECT_FALSE(model->calls().callStartedAt());
}

TEST_F(AppModelCallStateTest, ACallOnAnotherMicIsNotedWithinFifteenMinutesOfTheLastCheck) {
    addMic("a", "A Mic");
    addMic("b", "B Mic");
    make();
    struct Case {
        double endedAt;
        double callAt;
        bool noted;
    };
    const Case cases[] = {
        {1000, 1800, true}, {1000, 1900, true}, {1000, 1900.1, false}, {1000, 2000, false}, {std::nan(""), 2100, false},
    };
    for (const auto& c : cases) {
        // Each case begins from a world without a call, so every call below is a new one.
        model->worldChanged(worldOf({"a", "b"}));
        model->check().setLastOutcomeForTesting(
            CheckOutcome(factsOf("a"), CheckSummary(false, false), 0.5f, c.endedAt));
        clock->set(c.callAt);
        model->worldChanged(worldOf({"a", "b"}, {app("b")}));
        if (!c.noted) {
            EXPECT_FALSE(model->calls().callMic()) << c.endedAt << " " << c.callAt;
            continue;
        }
        ASSERT_TRUE(model->calls().callMic()) << c.callAt;
        EXPECT_EQ(model->calls().callMic(), (CallMicMismatch{"FakeCall", "B Mic", factsOf("a")}));
    }

    // The second of two apps is on the other mic, and that mic is not an
    // input the model knows.
    model->worldChanged(worldOf({"a", "b"}));
    auto outcome = *model->check().lastOutcome();
    // The outcome is stamped as ending now, so the call below falls inside the window.
    outcome.endedAt = clock->now();
    model->check().setLastOutcomeForTesting(outcome);
    // A uid that matches no input is named as another mic.
    AudioWorld two = worldOf({"a"}, {app("a"), app("elsewhere", 4343, "Other Call")});
    model->worldChanged(two);
    EXPECT_EQ(model->calls().callMic(), (CallMicMismatch{"Other Call", "another mic", factsOf("a")}));
}

TEST_F(AppModelCallStateTest, TheEndOfACallDropsTheUndoAndWithdrawsAnOfferButKeepsAPlainFixLine) {
    addMic("desk", "Desk Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk"}, {app("desk")}));
    // Raising the volume leaves an undo pending and a status line.
    model->applyFix(Fix::volume(true), false);
    settle();
    ASSERT_TRUE(model->pendingUndo.peek());
    // The end of the call drops the undo but keeps a status that only reports the fix.
    model->worldChanged(worldOf({"desk"}));
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
    EXPECT_EQ(model->fixStatus.peek()->message, "Raised Desk Mic's input from 40 % to 55 %.");

    model->worldChanged(worldOf({"desk"}, {app("desk")}));
    // This status carries an offer to switch mics, with an undo to match.
    model->fixStatus.set(FixStatus{"Your input is still Desk Mic.", false, false, "Use A Mic"});
    model->pendingUndo.set(FixOutcome::Undo::input("a"));
    model->worldChanged(worldOf({"desk"}));
    // A status carrying an offer is withdrawn when the call ends.
    EXPECT_EQ(model->fixStatus.peek(), std::nullopt);
    EXPECT_EQ(model->pendingUndo.peek(), std::nullopt);
}

} // namespace
} // namespace talvane
