/*
 * Exercises FixRunner against a simulated HAL: volume, unmute, input-switch and settings actions,
 * the wait for a new default input to settle, undoing each kind of change, and the asynchronous
 * run and undo entry points. The fixture gives the runner a work queue and a main queue on one
 * manual clock, plus a sleep function. That function counts polls, lets a test change the devices
 * through duringWait, and then moves the clock. Results are read back through AudioDevices and the
 * fake's log of writes.
 */
#include "Talvane/fixes/FixRunner.hpp"

#include "capture/AudioDevices.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::hal;

namespace {

using Undo = FixOutcome::Undo;

// The runner's queue runs on a clock that only the runner's sleeps move, so a
// wait of 3 s takes no time and every poll can change the world.
class FixRunnerTest : public talvane::testing::HalFixture {
protected:
    // Studio starts at 45 % volume, muted, and is the default input; usb is made with USB
    // transport and given no volume or mute control here.
    void SetUp() override {
        HalFixture::SetUp();
        studio = input("studio");
        hw->set(studio, address(Selector::name), std::string("Studio Mic"));
        control(studio, Selector::volumeScalar, 0, 0.45f);
        control(studio, Selector::mute, 0, std::uint32_t{1});
        usb = input("usb", {1}, TransportCode::usb);
        hw->set(usb, address(Selector::name), std::string("USB Mic"));
        hw->setDefaultInput(studio);
    }

    // Dereferences without a check, so it is only for devices the fixture made.
    DeviceFacts facts(ObjectID device) const { return *AudioDevices::facts(device); }

    // The clock starts at 50 s, which is why the sleep hook subtracts 50 to get the seconds since
    // the runner was made.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50);
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>(clock);
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>(clock);
    // Called before each sleep with the seconds since the runner was made.
    std::function<void(double)> duringWait;
    int polls = 0;
    // The runner's sleep counts the poll, lets the test change devices, and then advances the
    // shared clock by the requested seconds, so no real time passes.
    std::shared_ptr<FixRunner> runner = std::make_shared<FixRunner>(queue, main, [this](double seconds) {
        ++polls;
        if (duringWait) duringWait(clock->now() - 50);
        clock->advance(seconds);
    });
    ObjectID studio = 0, usb = 0;
};

} // namespace

// Raising goes from 45 % to 60 % and lowering goes back to 45 %, a step of 15 points here. The
// raise's undo carries the volume from before the change, and its last field is the new volume.
TEST_F(FixRunnerTest, VolumeAndUnmuteOutcomes) {
    const auto up = runner->carryOut(Fix::volume(true), facts(studio));
    EXPECT_EQ(up, (FixOutcome{true, "Raised Studio Mic's input from 45 % to 60 %.", Undo::volume("studio", 0.45f),
                              std::nullopt, 0.6f}));
    const auto down = runner->carryOut(Fix::volume(false), facts(studio));
    EXPECT_TRUE(down.ok);
    EXPECT_EQ(down.message, "Lowered Studio Mic's input from 60 % to 45 %.");

    // At the limit nothing moves: no success and nothing to undo.
    control(studio, Selector::volumeScalar, 0, 1.0f);
    const FixOutcome failed{false, "Couldn't change Studio Mic. Use its own control.", std::nullopt, std::nullopt,
                            std::nullopt};
    EXPECT_EQ(runner->carryOut(Fix::volume(true), facts(studio)), failed);

    EXPECT_EQ(runner->carryOut(Fix::unmute(), facts(studio)),
              (FixOutcome{true, "Unmuted Studio Mic.", Undo::mute("studio"), std::nullopt, std::nullopt}));
    // An unmute the device does not take is no success.
    control(studio, Selector::mute, 0, std::uint32_t{1});
    // Only the next single write to studio's input mute fails, so this one unmute does not take.
    hw->failWrites(studio, address(Selector::mute, Scope::input, 0), 1);
    EXPECT_EQ(runner->carryOut(Fix::unmute(), facts(studio)), failed);

    // Opening settings is not the runner's: nothing happens on any device.
    const auto before = hw->writes().size();
    EXPECT_EQ(runner->carryOut(Fix::openPrivacySettings(), facts(studio)),
              (FixOutcome{true, "", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(hw->writes().size(), before);
}

// Every case succeeds and makes usb the default. Only a switch away from a different mic gives an
// undo and an InputSwitch naming the old and the new uid.
TEST_F(FixRunnerTest, SwitchOutcomesDependOnTheDefaultBefore) {
    struct Case {
        const char* name;
        std::optional<ObjectID> defaultBefore;
        bool expectUndo;
    };
    for (const auto& c : {Case{"from another mic", studio, true}, Case{"already the default", usb, false},
                          Case{"no default before", std::nullopt, false}}) {
        // ObjectID 0 leaves no default input, for the case that has none.
        hw->setDefaultInput(c.defaultBefore.value_or(0));
        const auto outcome = runner->carryOut(Fix::useInput("usb", "USB Mic"), facts(studio));
        EXPECT_TRUE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.message, "Using USB Mic.") << c.name;
        EXPECT_EQ(AudioDevices::defaultInputUID(), "usb") << c.name;
        if (c.expectUndo) {
            EXPECT_EQ(outcome.undo, Undo::input("studio")) << c.name;
            EXPECT_EQ(outcome.inputSwitch, (InputSwitch{"studio", "usb"})) << c.name;
        } else {
            EXPECT_EQ(outcome.undo, std::nullopt) << c.name;
            EXPECT_EQ(outcome.inputSwitch, std::nullopt) << c.name;
        }
    }

    // A uid that no device has fails, the message names the display name that was passed in, and
    // nothing is left to undo.
    const auto gone = runner->carryOut(Fix::useInput("gone", "Old Mic"), facts(studio));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.message, "Couldn't switch to Old Mic. Pick it in Sound Settings.");
    EXPECT_EQ(gone.undo, std::nullopt);
}

// Polls come every 0.05 s, which is 60 over 3 s. Studio takes over near 0.3 s and usb returns near
// 0.4 s, so the half second restarts at 0.45 s and the wait succeeds near 0.95 s.
TEST_F(FixRunnerTest, TheNewDefaultMustHoldForHalfASecondWithinThreeSeconds) {
    // Taken away at 0.3 s and given back at 0.4 s: the half second counts
    // again from the next good sighting at 0.45 s.
    duringWait = [&](double t) {
        if (t >= 0.28 && t < 0.38) hw->setDefaultInput(studio);
        if (t >= 0.38 && t < 0.43) hw->setDefaultInput(usb);
    };
    hw->setDefaultInput(usb);
    EXPECT_TRUE(runner->waitForDefaultInput("usb"));
    EXPECT_NEAR(clock->now() - 50, 0.95, 0.051);

    // A device that is not alive never settles: false after 3 s of polls.
    hw->set(usb, address(Selector::isAlive), std::uint32_t{0});
    duringWait = nullptr;
    polls = 0;
    const double start = clock->now();
    EXPECT_FALSE(runner->waitForDefaultInput("usb"));
    EXPECT_NEAR(clock->now() - start, 3.0, 0.051);
    EXPECT_NEAR(polls, 60, 1);
}

// Each kind of undo succeeds on a present device and returns false once that device has been
// removed.
TEST_F(FixRunnerTest, UndoOutcomes) {
    EXPECT_TRUE(runner->carryOutUndo(Undo::volume("studio", 0.3f)));
    EXPECT_EQ(AudioDevices::inputVolume("studio"), 0.3f);
    control(studio, Selector::mute, 0, std::uint32_t{0});
    // Undoing an unmute mutes the device again.
    EXPECT_TRUE(runner->carryOutUndo(Undo::mute("studio")));
    EXPECT_TRUE(AudioDevices::isInputMuted(studio));
    hw->setDefaultInput(usb);
    EXPECT_TRUE(runner->carryOutUndo(Undo::input("studio")));
    EXPECT_EQ(AudioDevices::defaultInputUID(), "studio");

    hw->removeObject(usb);
    EXPECT_FALSE(runner->carryOutUndo(Undo::mute("usb")));
    EXPECT_FALSE(runner->carryOutUndo(Undo::volume("usb", 0.5f)));
    EXPECT_FALSE(runner->carryOutUndo(Undo::input("usb")));
}

// run and undo only queue work. Their answers appear only after the work queue and then the main
// queue are drained, in that order.
TEST_F(FixRunnerTest, RunAndUndoAnswerOnTheMainQueue) {
    std::optional<FixOutcome> outcome;
    std::optional<bool> undone;
    runner->run(Fix::volume(true), facts(studio), [&](const FixOutcome& o) { outcome = o; });
    EXPECT_EQ(main->drain(), 0u); // nothing before the queue did the work
    queue->drain();
    main->drain();
    ASSERT_TRUE(outcome && outcome->undo);
    runner->undo(*outcome->undo, [&](bool ok) { undone = ok; });
    queue->drain();
    main->drain();
    EXPECT_EQ(undone, true);
    // Undoing the raise brings the volume back to the starting 45 %.
    EXPECT_EQ(AudioDevices::inputVolume("studio"), 0.45f);
}
