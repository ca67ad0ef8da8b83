/*
 * Tests the model's ready check: when a check may start, which mic it targets, what restarts it,
 * what ends it, and what a finished check leaves behind. That means the shown result, the last
 * outcome, the stored mic records and the "check" lines of the report. Tests start checks with
 * startCheck, feed engine results through the fixture's result helper, and move the clock to reach
 * the time limits. phases gives the phase of each check line in the order they were written.
 */
#include "tests/Talvane/app/ModelFixture.hpp"

namespace talvane {
namespace {

using Reading = MicControlIO::Reading;

class AppModelCheckTest : public testing::ModelFixture {
protected:
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& line : lines("check")) out.push_back(line["phase"]);
        return out;
    }
};

TEST_F(AppModelCheckTest, ACheckListensOnItsMicAndIsRefusedWhileOneRunsOrAMemoRecords) {
    addMic("desk", "Desk Mic");
    make();
    bool running = false;
    // The callback reports whether a check is running, so its flag tracks start and finish.
    model->onCheckRunning = [&](bool on) { running = on; };
    model->worldChanged(worldOf({"desk"}));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    EXPECT_TRUE(running);
    EXPECT_EQ(model->monitor.peek(), MonitorState::checking("Desk Mic"));
    ASSERT_TRUE(model->engine());
    EXPECT_EQ(model->checkPhase.peek(), (CheckPhaseState{std::nullopt, std::nullopt, 0, std::nullopt}));
    EXPECT_EQ(lines("check"), (std::vector<nlohmann::json>{{{"event", "check"}, {"phase", "start"}},
                                                           {{"event", "check"}, {"phase", "listening"}}}));

    // A second check is refused while one runs.
    EXPECT_FALSE(model->startCheck(std::nullopt, false));
    model->finishCheckNow();
    EXPECT_FALSE(running);
    model->memoRequested.set(true);
    // A requested memo also refuses a check.
    EXPECT_FALSE(model->startCheck(std::nullopt, false));
    // Refused starts write no lines; the finish adds end.
    EXPECT_EQ(phases(), (std::vector<std::string>{"start", "listening", "end"}));
}

TEST_F(AppModelCheckTest, TheTargetIsTheGivenInputOrNoneWhenTheChosenOneIsConnected) {
    addMic("desk", "Desk Mic");
    addMic("usb", "USB Mic");
    make();
    model->worldChanged(worldOf({"desk", "usb"}));
    // A given input that is no longer connected refuses the start before anything is logged.
    EXPECT_FALSE(model->startCheck("unplugged", true)) << "an input that went away is not compared";
    EXPECT_TRUE(lines("check").empty());

    ASSERT_TRUE(model->startCheck("usb", true));
    EXPECT_EQ(model->check().targetUID(), "usb");
    EXPECT_TRUE(model->check().comparing());
    EXPECT_EQ(model->engineFacts()->uid, "usb") << "the given input overrides the choice";
    model->finishCheckNow();

    model->setDeviceChoice(DeviceChoice::device("usb"));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // With no input given, the check has no target of its own but records the chosen mic it
    // started with.
    EXPECT_EQ(model->check().targetUID(), std::nullopt);
    EXPECT_EQ(model->check().startedWith(), "usb");
}

TEST_F(AppModelCheckTest, ACheckOnTheMicACallUsesOnlyListens) {
    addMic("desk", "Desk Mic");
    make();
    model->worldChanged(worldOf({"desk"}, {callOn("desk")}));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // On a mic a call is using, the check goes straight to the silent phase instead of listening.
    EXPECT_EQ(model->check().running()->phase(), ReadyCheck::Phase::silent);
    EXPECT_EQ(phases(), (std::vector<std::string>{"start", "silent"}));
}

TEST_F(AppModelCheckTest, VolumeMovesOfAtLeastOnePercentRestartTheCheck) {
    addMic("desk", "Desk Mic");
    make();
    model->worldChanged(worldOf({"desk"}));
    // The starting volume is 0.5, the level later moves are measured from.
    model->applyReading(Reading{0.5f, false}, true);
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    result(speaking());
    ASSERT_TRUE(model->check().running()->heardAt());

    struct Step {
        Reading reading;
        std::optional<std::string> restart; // the "input" of the restart line, if any
    };
    // 0.505 is half a point from 0.5, under one percent; 0.52 is two points and restarts; 0.525 is
    // measured from 0.52, the restart's volume, so it does not; a lost reading restarts as none,
    // and 0.3 as 30 %.
    const std::vector<Step> steps{
        {{0.505f, false}, std::nullopt}, {{0.505f, true}, std::nullopt}, // mute alone restarts nothing
        {{0.52f, true}, "52 %"},         {{0.525f, true}, std::nullopt}, // measured from the restart's volume
        {{std::nullopt, true}, "none"},  {{0.3f, true}, "30 %"},
    };
    std::vector<nlohmann::json> expected;
    for (const auto& step : steps) {
        model->applyReading(step.reading, true);
        if (step.restart) expected.push_back({{"event", "check"}, {"phase", "restart"}, {"input", *step.restart}});
        auto restarts = lines("check");
        // Only the restart lines are compared, against everything expected so far.
        std::erase_if(restarts, [](const nlohmann::json& line) { return line["phase"] != "restart"; });
        EXPECT_EQ(restarts, expected);
    }
    EXPECT_FALSE(model->check().running()->heardAt()) << "a restarted tally forgets the speech heard";
}

TEST_F(AppModelCheckTest, AChangeOfTheEnginesMicRestartsTheCheck) {
    addMic("desk", "Desk Mic");
    addMic("usb", "USB Mic");
    make();
    model->worldChanged(worldOf({"desk", "usb"}));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    result(speaking());
    ASSERT_TRUE(model->check().recording());

    // The default input moves to the USB mic while the check runs.
    model->worldChanged(worldOf({"desk", "usb"}, {}, "usb"));
    // The engine moved with the default input.
    ASSERT_EQ(model->engineFacts()->uid, "usb");
    EXPECT_EQ(phases(), (std::vector<std::string>{"start", "listening", "restart"}));
    EXPECT_FALSE(model->check().running()->heardAt()) << "nothing the desk mic heard counts for the USB mic";
    EXPECT_FALSE(model->check().recording()) << "the take is recorded afresh on the new mic";

    // The same world again leaves the engine's mic as it was.
    model->worldChanged(worldOf({"desk", "usb"}, {}, "usb"));
    EXPECT_EQ(phases().size(), 3u) << "the same mic again restarts nothing";
}

TEST_F(AppModelCheckTest, TheForcedTimeAndTheWatchdogEndTheCheck) {
    addMic("desk", "Desk Mic");
    LaunchOptions options;
    // With a forced finish of 0 s, any result ends the check.
    options.finishCheckAfter = 0;
    make(options);
    model->worldChanged(worldOf({"desk"}));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    result();
    EXPECT_FALSE(model->check().running()) << "with 0 s the first result ends it";
    ASSERT_TRUE(model->checkResult.peek());

    // A fresh model with default options; settle lets the old one's queued work finish first.
    model.reset();
    settle();
    make();
    model->worldChanged(worldOf({"desk"}));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // The watchdog ends a check only once strictly more than 3 s pass without a result.
    clock->advance(3.0);
    model->tick();
    EXPECT_TRUE(model->check().running()) << "3 s without a result is not yet too long";
    clock->advance(0.1);
    model->tick();
    EXPECT_FALSE(model->check().running());
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle()) << "the finish's own tick drops the check target";
    EXPECT_FALSE(model->engine());
}

TEST_F(AppModelCheckTest, AHeardCheckBecomesTheLastOutcomeAndTheMicsRecord) {
    addMic("desk", "Desk Mic");
    make();
    model->worldChanged(worldOf({"desk"}));
    model->applyReading(Reading{0.5f, false}, true);
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // Forty speaking results 0.05 s apart make two seconds of speech.
    for (int i = 0; i < 40; ++i) {
        clock->advance(0.05);
        result(speaking());
    }
    ASSERT_FALSE(model->check().columns().elements().empty());
    model->finishCheckNow();
    settle();

    const auto& shown = model->checkResult.peek();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->device, factsOf("desk"));
    EXPECT_EQ(shown->startedWith, "desk");
    EXPECT_EQ(shown->parts.size(), 3u);
    ASSERT_TRUE(model->check().lastOutcome());
    EXPECT_EQ(model->check().lastOutcome()->device.uid, "desk");
    ASSERT_TRUE(model->micRecords.peek().contains("desk"));
    // The mic's record keeps the input volume read before the check.
    EXPECT_EQ(model->micRecords.peek().at("desk").inputVolume, 0.5f);
    EXPECT_TRUE(store->object("micRecords"));
    const auto end = lines("check").back();
    EXPECT_EQ(end["phase"], "end");
    EXPECT_EQ(end["result"], std::string(name(shown->verdict.level)));
    EXPECT_EQ(end["message"], shown->said);
    // A check finished by the call above carries no "by", unlike one ended by silence.
    EXPECT_FALSE(end.contains("by"));
    EXPECT_TRUE(model->check().columns().elements().empty()) << "the finish takes the check's timeline";
}

TEST_F(AppModelCheckTest, StoppedSilentAndMiclessChecksKeepNoRecord) {
    addMic("desk", "Desk Mic", 0.5f, true);
    make();
    model->worldChanged(worldOf({"desk"}));

    // Stopped by a finding: its hint is the sentence; nothing is kept of it.
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // A finding that stops the check becomes its result, with the finding's hint as the sentence
    // and its fix.
    const Verdict muted = stoppedBy(Issue::muted, factsOf("desk"));
    result(Meters(), muted);
    ASSERT_TRUE(model->checkResult.peek());
    EXPECT_EQ(model->checkResult.peek()->said, muted.top->hint);
    EXPECT_EQ(model->checkResult.peek()->fix, Fix::unmute());
    EXPECT_FALSE(model->check().lastOutcome());
    EXPECT_TRUE(model->micRecords.peek().empty());

    // Ended by silence with no voice: no record, but it is a plain check.
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // Reaching the silence time with no voice ends the check, logged with "by" silence.
    clock->advance(ReadyCheck::silenceSeconds);
    result();
    ASSERT_TRUE(model->checkResult.peek());
    EXPECT_EQ(model->checkResult.peek()->outcome.shortWords(), "No voice heard");
    EXPECT_EQ(lines("check").back()["by"], "silence");
    EXPECT_TRUE(model->check().lastOutcome());
    EXPECT_TRUE(model->micRecords.peek().empty());

    // No microphone at all: the fallback names it, and a check of no mic is
    // never held against a call's mic.
    model->check().setLastOutcomeForTesting(std::nullopt);
    // An empty world, so the check has no mic at all.
    model->worldChanged(AudioWorld{});
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    model->finishCheckNow();
    ASSERT_TRUE(model->checkResult.peek());
    EXPECT_EQ(model->checkResult.peek()->device, std::nullopt);
    EXPECT_EQ(model->checkResult.peek()->callScore, std::nullopt);
    EXPECT_EQ(model->checkResult.peek()->outcome.device.name, "your mic");
    EXPECT_FALSE(model->check().lastOutcome());
}

TEST_F(AppModelCheckTest, AResultIsAboutTheMicItStartedWithOrMeasured) {
    const DeviceFacts desk = testing::mic();
    CheckResultState result = resultOn(desk, "started");
    struct Case {
        std::optional<std::string> uid;
        bool other;
    };
    const Case cases[] = {{"started", false}, {desk.uid, false}, {"else", true}, {std::nullopt, true}};
    // A mic matching the uid the result started with or the device it measured is not another mic;
    // any other uid, or none, is.
    for (const auto& c : cases) EXPECT_EQ(result.isForOtherMic(c.uid), c.other) << c.uid.value_or("none");
    result.device.reset();
    result.startedWith.reset();
    // With neither a device nor a starting uid, no uid counts as another mic.
    EXPECT_FALSE(result.isForOtherMic(std::nullopt));
}

TEST_F(AppModelCheckTest, TakeRowsCompareOnlyAPair) {
    const auto take = [](const std::string& uid, const std::string& micName) {
        return CheckOutcome(DeviceFacts{uid, micName, Transport::usb, 48000, 1, false, true},
                            CheckSummary(false, false), std::nullopt, 0);
    };
    CheckResultState result = resultOn(std::nullopt);
    result.setTakes({take("a", "A")});
    // A single take gets a row with no character and no choice.
    EXPECT_EQ(result.takes, (std::vector<TakeRow>{{"a", "A", "No voice heard", {}}}));
    EXPECT_EQ(result.choice, std::nullopt);

    // Three takes are listed but not compared.
    result.setTakes({take("a", "A"), take("b", "B"), take("c", "C")});
    ASSERT_EQ(result.takes.size(), 3u);
    for (const auto& row : result.takes) EXPECT_TRUE(row.character.empty());
    EXPECT_EQ(result.choice, std::nullopt);

    const std::vector<CheckOutcome> pair{take("a", "A"), take("b", "B")};
    // With exactly two takes, each row describes its take against the other and the choice comes
    // from comparing the pair.
    result.setTakes(pair);
    EXPECT_EQ(result.takes[0].character, TakeComparison::character(pair[0], pair[1]));
    EXPECT_EQ(result.takes[1].character, TakeComparison::character(pair[1], pair[0]));
    EXPECT_EQ(result.choice, TakeComparison::compare(pair));
}

} // namespace
} // namespace talvane
