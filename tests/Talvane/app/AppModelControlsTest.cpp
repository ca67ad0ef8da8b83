#include "tests/Talvane/app/ModelFixture.hpp"

namespace talvane {
namespace {

using Reading = MicControlIO::Reading;

class AppModelControlsTest : public testing::ModelFixture {};

TEST_F(AppModelControlsTest, TheListenedMicsControlsAreFollowedAndAnUnsettledReadingKeepsTheVolume) {
    const auto id = addMic("desk", "Desk Mic", 0.4f, true);
    make();
    model->worldChanged(worldOf({"desk"}, {callOn("desk")}));
    ASSERT_TRUE(model->engine());
    model->tick(); // follows the listened mic now that an engine runs
    settle();
    EXPECT_EQ(model->inputVolume.peek(), 0.4f);
    EXPECT_EQ(model->inputMuted.peek(), true);

    // A change on the device is followed.
    control(id, hal::Selector::volumeScalar, 0, 0.7f);
    clock->advance(MicControlIO::rereadSeconds);
    model->tick();
    settle();
    EXPECT_EQ(model->inputVolume.peek(), 0.7f);

    // A reading taken while the user moved the slider brings the mute state
    // but leaves the volume the user is setting.
    model->applyReading(Reading{0.2f, false}, false);
    EXPECT_EQ(model->inputVolume.peek(), 0.7f);
    EXPECT_EQ(model->inputMuted.peek(), false);
}

TEST_F(AppModelControlsTest, WithNobodyLookingTheValuesStayAndWithoutAMicTheyGo) {
    addMic("desk", "Desk Mic", 0.4f);
    make();
    model->worldChanged(worldOf({"desk"}));
    model->applyReading(Reading{0.4f, false}, true);
    model->tick();
    settle();
    EXPECT_EQ(model->inputVolume.peek(), 0.4f) << "no panel, no engine: the last values stay";

    AudioWorld empty;
    model->worldChanged(empty);
    EXPECT_EQ(model->inputVolume.peek(), std::nullopt);
    EXPECT_EQ(model->inputMuted.peek(), std::nullopt);
}

TEST_F(AppModelControlsTest, GainMovesAreReportedOnlyForTheEnginesMicAndOnlyPastTheStep) {
    addMic("desk", "Desk Mic", 0.5f);
    make();
    model->worldChanged(worldOf({"desk"}, {callOn("desk")}));
    ASSERT_TRUE(model->engine());

    struct Step {
        Reading reading;
        std::optional<nlohmann::json> gain; // the line written, if any
    };
    const std::vector<Step> steps{
        {{0.5f, std::nullopt}, std::nullopt}, // the first comparison only sets the reference
        {{0.506f, std::nullopt}, std::nullopt},
        {{0.512f, std::nullopt}, nlohmann::json{{"event", "gain"}, {"input", "51 %"}, {"muted", nullptr}}},
        {{0.512f, false}, std::nullopt}, // mute known on one side only
        {{0.512f, true}, nlohmann::json{{"event", "gain"}, {"input", "51 %"}, {"muted", true}}},
        {{0.456f, true}, nlohmann::json{{"event", "gain"}, {"input", "46 %"}, {"muted", true}}},
        {{std::nullopt, true}, std::nullopt}, // a volume gone is no move
    };
    std::size_t expected = 0;
    for (const auto& step : steps) {
        model->applyReading(step.reading, true);
        const auto gains = lines("gain");
        if (step.gain) ++expected;
        ASSERT_EQ(gains.size(), expected) << step.reading.volume.value_or(-1);
        if (step.gain) {
            EXPECT_EQ(gains.back(), *step.gain);
        }
    }

    // A new engine starts from no reference again.
    model->worldChanged(worldOf({"desk"}, {callOn("desk")}));
    addMic("other", "Other Mic");
    model->worldChanged(worldOf({"desk", "other"}, {callOn("other")}, "other"));
    ASSERT_EQ(model->engineFacts()->uid, "other");
    model->applyReading(Reading{0.9f, true}, true);
    model->applyReading(Reading{0.2f, true}, true);
    EXPECT_EQ(lines("gain").size(), expected + 1) << "the reference is taken first, then a move counts";
}

TEST_F(AppModelControlsTest, AnEngineOnAnotherMicThanTheShownOneLeavesTheGainAlone) {
    addMic("desk", "Desk Mic");
    addMic("usb", "USB Mic");
    make();
    model->worldChanged(worldOf({"desk", "usb"}, {callOn("usb")}, "desk"));
    ASSERT_EQ(model->engineFacts()->uid, "usb");
    // A result measured on the desk mic, started while the USB mic was current,
    // still concerns the current mic: the panel shows the desk mic's controls.
    model->checkResult.set(resultOn(factsOf("desk"), "usb", 0.5f));
    ASSERT_EQ(model->controlsUID(), "desk");
    model->controls().setEngineGainForTesting(Reading{0.5f, false});
    model->applyReading(Reading{0.9f, true}, true);
    EXPECT_EQ(lines("gain").size(), 0u);
    EXPECT_EQ(model->controls().engineGain(), (Reading{0.5f, false}));
}

TEST_F(AppModelControlsTest, AMuteReadBackCountsOnlyForTheShownMic) {
    addMic("desk", "Desk Mic", 0.5f, true);
    make();
    model->worldChanged(worldOf({"desk"}));
    model->muteWritten(false, "elsewhere");
    EXPECT_EQ(model->inputMuted.peek(), std::nullopt);
    model->muteWritten(false, "desk");
    EXPECT_EQ(model->inputMuted.peek(), false);
}

} // namespace
} // namespace talvane
