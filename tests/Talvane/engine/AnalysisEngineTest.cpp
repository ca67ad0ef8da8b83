/*
 * Drives the analysis engine against in-memory audio hardware. A test starts the engine on a
 * device context, delivers audio to the fake device, and each tick on the engine's serial queue
 * posts a result to the main queue; the result holds the meters, the verdict, the holding verdict,
 * the judged issues and whether new audio was analysed. The engine's queue runs off a manual
 * clock, so ticks happen only when a test calls tick() or advances the clock. settle() syncs the
 * engine queue before draining the main queue, because results pass from the first to the second.
 * Further tests cover pausing, recording to take writers, writer overflow and far-end taps of a
 * call's processes, and the check recording's 120-second window and its 16-bit conversion.
 */
#include "Talvane/engine/AnalysisEngine.hpp"

#include "Talvane/recordings/CheckRecording.hpp"
#include "Talvane/recordings/TakeWriter.hpp"
#include "capture/AudioDevices.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace talvane {
namespace {

// A recording file in memory.
struct MemoryFile : TakeWriter::File {
    // The vector is shared so the test can still read the samples after the file itself has been
    // moved into a TakeWriter.
    std::shared_ptr<std::vector<float>> samples = std::make_shared<std::vector<float>>();
    std::optional<std::string> write(std::span<const float> s) override {
        samples->insert(samples->end(), s.begin(), s.end());
        return std::nullopt;
    }
    void close() override {}
};

// Returns interleaved frames with a 440 Hz sine of the given amplitude on one channel and zeros on
// the others; sample i of that channel sits at index i*channels+channel.
std::vector<float> sine(int frames, int channels, int channel, float amplitude, double rate = 48000) {
    std::vector<float> out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels), 0.0f);
    for (int i = 0; i < frames; ++i) {
        out[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] =
            amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
    }
    return out;
}

struct Result {
    Meters meters;
    Verdict verdict;
    Verdict holding;
    std::set<Issue> judged;
    bool newAudio = false;
};

class AnalysisEngineTest : public testing::HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        // Time stands still unless a test moves it, so ticks run only when asked.
        AnalysisEngine::replaceQueueForTesting(queue);
        // Drains anything posted to the shared main queue before this test starts.
        main->drain();
    }
    void TearDown() override {
        // The engine is stopped first, then settle() lets the stop's queued work run and its posts
        // reach the main queue before the engine is released.
        if (engine) engine->stop();
        settle();
        // Nothing posted by this test may reach the next one's main queue.
        writerQueue->sync([] {});
        main->drain();
        engine.reset();
        // Restores the engine's default queue so that later tests do not run on this test's manual
        // clock.
        AnalysisEngine::replaceQueueForTesting(nullptr);
        HalFixture::TearDown();
    }

    // Each entry in streams is an input stream's channel count; an empty list gives a device with
    // no input at all.
    hal::ObjectID addMic(std::vector<std::uint32_t> streams = {1}, double rate = 48000) {
        mic = hw->addDevice({.uid = "usbmic",
                             .name = "USB Mic",
                             .transport = hal::TransportCode::usb,
                             .sampleRate = rate,
                             .inputStreams = std::move(streams)});
        return mic;
    }
    Context context(std::string uid = "usbmic", double rate = 48000, int channels = 1) {
        Context c;
        // The uid must match a hardware device for the engine to start; the vanished-device test
        // passes one that matches nothing.
        c.device = DeviceFacts{std::move(uid), "USB Mic", Transport::usb, rate, channels, false, true};
        c.hasAccess = true;
        return c;
    }
    void make(Context c) {
        engine = AnalysisEngine::make(
            std::move(c),
            [this](const Meters& m, const Verdict& v, const Verdict& h, const std::set<Issue>& j, bool fresh) {
                results.push_back({m, v, h, j, fresh});
            },
            [this](const std::string& reason) { failures.push_back(reason); });
    }
    void startOn(Context c) {
        make(std::move(c));
        engine->start();
        settle();
    }
    void settle() {
        queue->sync([] {});
        main->drain();
    }
    void tick() {
        // Runs the tick on the engine's own queue, as its timer would, and then drains the result
        // it posted to the main queue.
        queue->sync([this] { engine->tick(); });
        main->drain();
    }
    void deliver(std::vector<float> interleaved, std::uint32_t channels = 1) {
        ASSERT_EQ(hw->deliver(mic, std::move(interleaved), channels), 1u);
    }
    // into is pointed at the file's sample vector before the file is moved into the writer. The
    // default backlog cap, 1 << 20 (1048576), leaves room for every test, while the overflow test
    // passes 100. Writer errors are collected in writerErrors.
    std::shared_ptr<TakeWriter> writer(std::shared_ptr<std::vector<float>>& into, std::int64_t maxQueued = 1 << 20) {
        auto file = std::make_unique<MemoryFile>();
        into = file->samples;
        return std::make_shared<TakeWriter>(
            std::move(file), 48000, maxQueued,
            [this](const std::shared_ptr<TakeWriter>&, const std::string& e) { writerErrors.push_back(e); },
            writerQueue, main);
    }
    std::optional<float> farEndDB() {
        std::optional<float> level;
        // The far-end level is read on the engine queue, where the engine keeps it.
        queue->sync([&] { level = engine->farEndDB(); });
        return level;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("test.analysis", clock);
    std::shared_ptr<DispatchQueue> writerQueue = DispatchQueue::serial("test.writer");
    std::shared_ptr<MainQueue> main = MainQueue::shared();
    hal::ObjectID mic = 0;
    std::shared_ptr<AnalysisEngine> engine;
    std::vector<Result> results;
    std::vector<std::string> failures;
    std::vector<std::string> writerErrors;
};

// Three ticks: the first has no input, the second follows 2400 frames, and the third follows audio
// that arrived while paused. That paused audio is drained without being analysed, so the third
// result reports no new audio.
TEST_F(AnalysisEngineTest, ResultsSayWhetherTheirTickAnalysedNewAudio) {
    addMic();
    startOn(context());
    tick(); // nothing came in
    deliver(sine(2400, 1, 0, 0.1f));
    tick();
    engine->setPaused(true);
    settle();
    deliver(sine(2400, 1, 0, 0.1f));
    tick(); // drained and dropped while paused
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].newAudio);
    EXPECT_TRUE(results[1].newAudio);
    EXPECT_FALSE(results[2].newAudio);
}

// The uid "unplugged" matches no device, so start reports "it is gone", no IO proc stays
// installed, and even a full second of clock time gives no results.
TEST_F(AnalysisEngineTest, StartingOnAVanishedDeviceFailsWithItIsGone) {
    addMic();
    startOn(context("unplugged"));
    EXPECT_EQ(failures, std::vector<std::string>{"it is gone"});
    tick();
    clock->advance(1.0);
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(hw->ioProcCount(), 0u);
}

// A refused startDevice reports the status's description inside the failure text, and no IO proc
// remains on the device.
TEST_F(AnalysisEngineTest, AStreamThatCannotStartFailsWithTheErrorsText) {
    addMic();
    hw->failOperation(hal::InMemoryAudioHardware::Operation::startDevice, hal::StatusCode::badObject);
    startOn(context());
    EXPECT_EQ(failures, std::vector<std::string>{"the sound server refused the recording stream (No such entity)"});
    tick();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(hw->ioProcCount(), 0u);
}

TEST_F(AnalysisEngineTest, ADeviceWithoutInputChannelsStaysSilent) {
    addMic({});
    startOn(context());
    tick();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(failures.empty());
}

// Each advance of one tick period fires one timer tick; runUntil waits up to 5 s for its result to
// arrive. After stop the device is not running, its procs are gone, and a further second gives no
// more results.
TEST_F(AnalysisEngineTest, TheTimerTicksEvery50msAndStopEndsIt) {
    addMic();
    startOn(context());
    EXPECT_TRUE(hw->isRunning(mic));
    for (int i = 1; i <= 3; ++i) {
        clock->advance(Analyzer::tickSeconds);
        ASSERT_TRUE(main->runUntil([&] { return results.size() == static_cast<std::size_t>(i); }, 5.0)) << i;
    }
    engine->stop();
    settle();
    EXPECT_FALSE(hw->isRunning(mic));
    EXPECT_EQ(hw->ioProcCount(mic), 0u);
    clock->advance(1.0);
    main->runUntil([] { return false; }, 0.1);
    EXPECT_EQ(results.size(), 3u);
}

// The second tick has no new samples but repeats the first tick's level rather than reporting
// silence.
TEST_F(AnalysisEngineTest, ATickWithoutNewSamplesStillDeliversTheLastMeasurements) {
    addMic();
    startOn(context());
    deliver(sine(4800, 1, 0, 0.3f));
    tick();
    tick();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_GT(results[0].meters.levelDB, -30);
    EXPECT_EQ(results[1].meters.levelDB, results[0].meters.levelDB);
}

// -140 is the level reported when nothing was measured. Only the 960 frames delivered after
// unpausing reach the check recording, converted by sample16, and the writer, unchanged.
TEST_F(AnalysisEngineTest, PausedAudioIsDrainedAndLostButResultsGoOn) {
    addMic();
    startOn(context());
    std::shared_ptr<std::vector<float>> written;
    engine->setWriters({writer(written)});
    engine->setRecording(true);
    engine->setPaused(true);
    settle();
    deliver(sine(4800, 1, 0, 0.3f));
    tick();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].meters.levelDB, -140); // nothing was measured

    engine->setPaused(false);
    settle();
    tick(); // the paused audio does not come back
    EXPECT_EQ(results[1].meters.levelDB, -140);
    const std::vector<float> after = sine(960, 1, 0, 0.5f);
    deliver(after);
    tick();
    EXPECT_GT(results[2].meters.levelDB, -20);

    std::vector<std::int16_t> recorded;
    // Turning recording off hands the check recording's samples and rate to the callback. settle()
    // and the writer-queue sync make sure both the hand-over and the file writes have finished.
    engine->setRecording(false, [&](std::vector<std::int16_t> s, double) { recorded = std::move(s); });
    settle();
    writerQueue->sync([] {});
    std::vector<std::int16_t> expected;
    for (float x : after) expected.push_back(CheckRecording::sample16(x));
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(*written, after);
}

// Channel 1 carries a 0.3 sine and then three edge frames (1.5, -1.5, 0.5), giving 960+3 = 963
// samples from that channel alone. The check recording clips to ±32767 and truncates 0.5 to 16383;
// the take file clips to ±1.0 and keeps 0.5. written[1] equals frames[3], frame 1's channel-1
// sample, so channel 0 is not in the take.
TEST_F(AnalysisEngineTest, TakesGetTheAnalysedChannelHeldToFullScale) {
    addMic({2});
    startOn(context("usbmic", 48000, 2));
    std::shared_ptr<std::vector<float>> written;
    engine->setWriters({writer(written)});
    engine->setRecording(true);
    settle();
    // Channel 1 is the loud one, so the analyser follows it.
    std::vector<float> frames = sine(960, 2, 1, 0.3f);
    const std::vector<float> edge{1.5f, -1.5f, 0.5f};
    for (float x : edge) frames.insert(frames.end(), {0.0f, x});
    deliver(frames, 2);
    tick();
    ASSERT_EQ(results.at(0).meters.channel, 1);

    std::vector<std::int16_t> recorded;
    double rate = 0;
    engine->setRecording(false, [&](std::vector<std::int16_t> s, double r) {
        recorded = std::move(s);
        rate = r;
    });
    settle();
    writerQueue->sync([] {});
    ASSERT_EQ(recorded.size(), 963u);
    ASSERT_EQ(written->size(), 963u);
    EXPECT_EQ(std::vector<std::int16_t>(recorded.end() - 3, recorded.end()),
              (std::vector<std::int16_t>{32767, -32767, 16383}));
    EXPECT_EQ(std::vector<float>(written->end() - 3, written->end()), (std::vector<float>{1.0f, -1.0f, 0.5f}));
    EXPECT_EQ((*written)[1], frames[3]);
    EXPECT_EQ(rate, 48000);
}

// Turning recording off without ever turning it on still calls back, with no samples and the
// device's 44100 Hz rate.
TEST_F(AnalysisEngineTest, RecordingOffWithoutARecordingHandsOverNothing) {
    addMic({1}, 44100);
    startOn(context("usbmic", 44100));
    std::optional<std::pair<std::size_t, double>> handed;
    engine->setRecording(false, [&](const std::vector<std::int16_t>& s, double r) { handed = {s.size(), r}; });
    settle();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->first, 0u);
    EXPECT_EQ(handed->second, 44100);
}

// 480 samples exceed the slow writer's cap of 100, so that writer stops with the error and writes
// nothing, while the other writer receives all 480.
TEST_F(AnalysisEngineTest, AnOverflowingWriterFailsAloneAndTheOthersGoOn) {
    addMic();
    startOn(context());
    std::shared_ptr<std::vector<float>> small, large;
    auto slow = writer(small, 100);
    engine->setWriters({slow, writer(large)});
    settle();
    deliver(std::vector<float>(480, 0.25f));
    tick();
    writerQueue->sync([] {});
    main->drain();
    EXPECT_TRUE(small->empty());
    EXPECT_EQ(large->size(), 480u);
    EXPECT_EQ(writerErrors, std::vector<std::string>{"the folder is too slow to keep up."});
    EXPECT_TRUE(slow->backlog().stopped);
}

// start and stop are only queued here, with no settle() in between; the callback still sees zero
// procs, so it runs after the stop's queued work.
TEST_F(AnalysisEngineTest, AfterPendingRunsOnceAQueuedStopHasClosedTheStream) {
    addMic();
    make(context());
    engine->start();
    engine->stop();
    bool ran = false;
    std::size_t procsThen = 99;
    AnalysisEngine::afterPending([&] {
        ran = true;
        procsThen = hw->ioProcCount(mic);
    });
    ASSERT_TRUE(main->runUntil([&] { return ran; }, 5.0));
    EXPECT_EQ(procsThen, 0u);
}

class FarEndTest : public AnalysisEngineTest {
protected:
    // Adds a mic, output-only speakers, a headset with both input and output, and a process with
    // running input whose pid 500 is the call's; the engine then starts on the mic.
    void SetUp() override {
        AnalysisEngineTest::SetUp();
        addMic();
        hw->addDevice({.uid = "speakers", .name = "Speakers", .inputStreams = {}, .outputStreams = {2}});
        hw->addDevice({.uid = "headset", .name = "Headset", .inputStreams = {1}, .outputStreams = {2}});
        callProcess = hw->addProcess({.pid = 500, .bundleID = "com.duvu.voda", .runningInput = true});
        startOn(context());
    }
    // Defaults the users to the call; every completion records whether a tap is in place, and
    // settle() finishes the request's work.
    void ask(std::optional<std::string> output, std::int64_t changes, std::vector<InputUser> users = {}) {
        if (users.empty()) users = {call};
        engine->setFarEnd(std::move(output), users, changes, [this](bool tapped) { completions.push_back(tapped); });
        settle();
    }
    std::vector<std::string> aggregateUIDs() {
        std::vector<std::string> uids;
        for (const auto& a : hw->aggregates()) uids.push_back(a.uid);
        return uids;
    }
    void playFarEnd(std::vector<float> samples) {
        // Finds the fake device behind the first aggregate, so audio delivered there is what the
        // tap hears.
        const auto aggregate = AudioDevices::device(hw->aggregates().at(0).uid);
        ASSERT_TRUE(aggregate);
        hw->deliver(*aggregate, std::move(samples), 1);
    }

    InputUser call{.pid = 500, .name = "Voda", .deviceUIDs = {"usbmic"}, .bundleID = "com.duvu.voda.call"};
    hal::ObjectID callProcess = 0;
    std::vector<bool> completions;
};

// Repeating the same output with the same change count does nothing: there is no second completion
// and the aggregate stays the same.
TEST_F(FarEndTest, ANewRequestTapsAndTheSameRequestAgainDoesNothing) {
    ask("speakers", 1);
    EXPECT_EQ(completions, std::vector<bool>{true});
    ASSERT_EQ(hw->taps().size(), 1u);
    EXPECT_EQ(hw->taps()[0].processes, std::vector<hal::ObjectID>{callProcess});
    const auto first = aggregateUIDs();

    ask("speakers", 1);
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(aggregateUIDs(), first);
}

// A new change count with the same processes keeps the tap. A new process of the same application
// at count 3 rebuilds the tap with both processes and a new aggregate, yet does not answer again
// because the output did not change.
TEST_F(FarEndTest, ARetapKeepsTheTapWhileTheProcessesStayTheSame) {
    ask("speakers", 1);
    const auto first = aggregateUIDs();
    ask("speakers", 2); // the process list changed, the call's processes did not
    EXPECT_EQ(aggregateUIDs(), first);

    // A renderer of the same application starts playing: the tap follows it.
    const auto renderer = hw->addProcess({.pid = 501, .bundleID = "com.duvu.voda.renderer"});
    ask("speakers", 3);
    ASSERT_EQ(hw->taps().size(), 1u);
    EXPECT_EQ(hw->taps()[0].processes, (std::vector<hal::ObjectID>{callProcess, renderer}));
    EXPECT_NE(aggregateUIDs(), first);
    EXPECT_EQ(completions, std::vector<bool>{true}); // only the new request answers
}

// Switching the output replaces the tap: one aggregate is left, based on the headset, and each
// request answers once.
TEST_F(FarEndTest, ADifferentSourceBuildsANewTapAndAnswersOnce) {
    ask("speakers", 1);
    ask("headset", 1);
    EXPECT_EQ(completions, (std::vector<bool>{true, true}));
    ASSERT_EQ(hw->aggregates().size(), 1u);
    EXPECT_EQ(hw->aggregates()[0].mainSubDevice, "headset");
}

// With no tap yet, a request with no output neither answers nor sets a level. With a tap in place
// it removes the aggregate and the tap, and the level goes back to none.
TEST_F(FarEndTest, NoOutputDropsARequestedTapAndOtherwiseDoesNothing) {
    ask(std::nullopt, 1);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(farEndDB(), std::nullopt);

    ask("speakers", 1);
    tick();
    EXPECT_EQ(farEndDB(), -140.0f); // a tap in place and nothing played
    ask(std::nullopt, 1);
    EXPECT_TRUE(hw->aggregates().empty());
    EXPECT_TRUE(hw->taps().empty());
    EXPECT_EQ(farEndDB(), std::nullopt);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

// 960 zeros are followed by 960 frames of a 0.5 sine; at 48 kHz 960 frames are 20 ms. That sine's
// RMS is 0.5/√2 ≈ 0.354, which is about -9.0 dB. The next tick hears nothing and gives -140.
TEST_F(FarEndTest, WhatTheCallPlaysSetsTheFarEndLevelEachTick) {
    ask("speakers", 1);
    std::vector<float> loud = sine(960, 1, 0, 0.5f);
    std::vector<float> quiet(960, 0.0f);
    quiet.insert(quiet.end(), loud.begin(), loud.end()); // the loudest 20 ms counts
    playFarEnd(quiet);
    tick();
    ASSERT_TRUE(farEndDB());
    EXPECT_NEAR(*farEndDB(), -9.0f, 0.1f);
    tick();
    EXPECT_EQ(farEndDB(), -140.0f);
}

// A failed tap answers false on a new request. Once the headset tap exists, a later failed re-tap
// at count 2 keeps the old aggregate and does not answer again.
TEST_F(FarEndTest, AFailedTapEndsANewRequestWithoutTapAndKeepsAnOldOne) {
    hw->failOperation(hal::InMemoryAudioHardware::Operation::createProcessTap, hal::StatusCode::unspecified);
    ask("speakers", 1);
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_EQ(farEndDB(), std::nullopt);

    hw->failOperation(hal::InMemoryAudioHardware::Operation::createProcessTap, 0);
    ask("headset", 1);
    const auto kept = aggregateUIDs();
    hw->addProcess({.pid = 502, .bundleID = "com.duvu.voda.helper"});
    hw->failOperation(hal::InMemoryAudioHardware::Operation::createProcessTap, hal::StatusCode::unspecified);
    ask("headset", 2);
    EXPECT_EQ(aggregateUIDs(), kept);
    EXPECT_EQ(completions, (std::vector<bool>{false, true}));
}

// pid 999 matches no process, so the request answers false and no tap is built at all.
TEST_F(FarEndTest, NoProcessOfTheCallMeansNoTapNotAGlobalOne) {
    const InputUser gone{.pid = 999, .name = "Gone", .deviceUIDs = {"usbmic"}, .bundleID = "org.gone.app"};
    ask("speakers", 1, {gone});
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_TRUE(hw->taps().empty());
}

// Capacity is 120 s × 48000 = 5,760,000 samples. After 130 seconds the first 10 are gone, so the
// oldest sample is 10, the newest 129, and the sample 60 s in belongs to second 70; each value
// s/32767 converts back to s.
TEST(CheckRecording, KeepsTheLast120SecondsOldestFirst) {
    CheckRecording recording(48000);
    EXPECT_EQ(recording.capacity(), 5'760'000);
    std::vector<float> second(48000);
    for (int s = 0; s < 130; ++s) {
        // Each second carries its number, so the hand-over shows which survived.
        std::fill(second.begin(), second.end(), static_cast<float>(s) / 32767.0f);
        recording.append(second, 0, 1);
    }
    const std::vector<std::int16_t> samples = recording.samples();
    ASSERT_EQ(samples.size(), 5'760'000u);
    EXPECT_EQ(samples.front(), 10);
    EXPECT_EQ(samples.back(), 129);
    EXPECT_EQ(samples[48000 * 60], 70);
}

TEST(CheckRecording, ConvertsToSixteenBitsTowardZero) {
    struct Case {
        float in;
        std::int16_t out;
    };
    // Values are scaled by 32767, truncated toward zero and clipped to ±32767: 0.5 gives 16383.5
    // and so 16383, NaN gives 0 and infinity gives 32767.
    for (const Case& c : {Case{1.5f, 32767}, Case{-1.5f, -32767}, Case{0.5f, 16383}, Case{-0.5f, -16383},
                          Case{1.0f, 32767}, Case{-1.0f, -32767}, Case{0.0f, 0}, Case{NAN, 0}, Case{INFINITY, 32767}}) {
        EXPECT_EQ(CheckRecording::sample16(c.in), c.out) << c.in;
    }
    // A zero rate still gives a capacity of one sample.
    EXPECT_EQ(CheckRecording(0).capacity(), 1);
}

} // namespace
} // namespace talvane
