/*
 * Tests Player against fake outputs, a manual clock and a main queue that each test drains by
 * hand, so timer ticks and the end of a play happen only when the test causes them. Each started
 * play gives the fake a pull function, and pulling it shows which frame the player began at.
 * state() shows the key, the place and the playing flag, and onChange counts Player's callbacks.
 * Recording's float buffers, its 16-bit WAV writing, and playFile's handling of FIFOs and missing
 * files are checked as well.
 */
#include "Talvane/recordings/Player.hpp"

#include "platform/audiofiles/AudioFileReader.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {
namespace {

// A device known only by its uid, as a take's key needs it.
DeviceFacts named(const std::string& uid) {
    // Only uid and name are set; every other field keeps its default.
    DeviceFacts device;
    device.uid = uid;
    device.name = uid;
    return device;
}

// An output that plays nothing: the test pulls frames and ends plays by hand.
struct FakeOutputs {
    // Records what one start() received; it is shared so a test can still pull from it or fire its
    // completion after the Output is gone.
    struct Play {
        double rate = 0;
        PlayerOutput::Pull pull;
        std::function<void()> completion;
        bool stopped = false;
    };
    std::vector<std::shared_ptr<Play>> plays;
    // A non-empty value makes every start() return it as the error, and no play is recorded.
    std::string failWith;

    Player::Outputs outputs() {
        // Each call makes a fresh Output with its own Play, which joins plays only when start()
        // succeeds.
        return [this] {
            struct Output final : PlayerOutput {
                FakeOutputs* owner;
                std::shared_ptr<Play> play = std::make_shared<Play>();
                explicit Output(FakeOutputs* o) : owner(o) {}
                // An empty string means success, and a non-empty one is the error.
                std::string start(double rate, Pull pull, std::function<void()> completion) override {
                    if (!owner->failWith.empty()) return owner->failWith;
                    play->rate = rate;
                    play->pull = std::move(pull);
                    play->completion = std::move(completion);
                    owner->plays.push_back(play);
                    return {};
                }
                // Only flags the play and never calls its completion, so a test ends plays itself.
                void stop() override { play->stopped = true; }
            };
            return std::make_unique<Output>(this);
        };
    }
};

struct PlayerFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>(clock);
    FakeOutputs fake;
    // Declared after fake, so the outputs exist before the player is built and outlive it when the
    // fixture is destroyed.
    Player player{main, clock, fake.outputs()};
    int changes = 0;

    void SetUp() override {
        player.onChange = [this] { ++changes; };
    }

    // A 1 s take at 1000 Hz whose sample i is i.
    static Recording take(const std::string& uid, std::size_t count = 1000) {
        // At 1000 Hz a time in seconds times 1000 gives the frame, so 0.25 s is frame 250, whose
        // sample is also 250.
        Recording r{{}, 1000, named(uid)};
        for (std::size_t i = 0; i < count; ++i) r.samples.push_back(static_cast<std::int16_t>(i));
        return r;
    }
    std::vector<float> pullAll(FakeOutputs::Play& play) {
        // 5000 frames is more than a 1000-frame take holds, so one pull returns all that is left,
        // and resize keeps only the count the pull reports.
        std::vector<float> out(5000);
        out.resize(play.pull(out.data(), out.size()));
        return out;
    }
    void elapse(double seconds) {
        // Draining after advancing runs the timer ticks that the new time has made due.
        clock->advance(seconds);
        main->drain();
    }
};

TEST_F(PlayerFixture, stopKeepsThePlaceAndTheNextPlayResumesThere) {
    Recording a = take("mic-a");
    player.play(a, "mic-a", 0, true, 1.0);
    ASSERT_EQ(fake.plays.size(), 1u);
    EXPECT_EQ(fake.plays[0]->rate, 1000);
    EXPECT_TRUE(player.state().playing());
    EXPECT_EQ(player.state().key(), "mic-a");
    EXPECT_EQ(changes, 1);

    elapse(0.25);
    // The place follows the clock while the take plays.
    EXPECT_DOUBLE_EQ(player.state().position(), 0.25);
    player.stop();
    EXPECT_TRUE(fake.plays[0]->stopped);
    EXPECT_FALSE(player.state().playing());
    EXPECT_EQ(changes, 2);
    player.stop(); // nothing plays: no callback
    EXPECT_EQ(changes, 2);

    // A stopped play's timer never ticks again.
    elapse(0.5);
    EXPECT_DOUBLE_EQ(player.state().position(), 0.25);

    // With the fourth argument true the same key resumes from its parked 0.25 s, so 750 frames
    // remain and the first one is sample 250 scaled by 1/32767.
    player.play(a, "mic-a", 0, true, 1.0);
    EXPECT_EQ(changes, 3);
    auto frames = pullAll(*fake.plays[1]);
    ASSERT_EQ(frames.size(), 750u);
    EXPECT_FLOAT_EQ(frames[0], 250.0f / 32767);
}

TEST_F(PlayerFixture, naturalEndLeavesThePositionAtTheEndAndTheNextPlayStartsOver) {
    Recording a = take("mic-a");
    // Starting at 0.5 s and waiting 2 s still leaves the place capped at the 1 s length.
    player.play(a, "mic-a", 0.5, false, 1.0);
    elapse(2.0); // the timer stops at the duration
    EXPECT_DOUBLE_EQ(player.state().position(), 1.0);
    // The completion takes effect only after the main queue is drained.
    fake.plays[0]->completion();
    main->drain();
    EXPECT_FALSE(player.state().playing());
    EXPECT_DOUBLE_EQ(player.state().position(), 1.0);
    EXPECT_EQ(changes, 2);

    // A place left at the end makes the resumed play start over with all 1000 frames, and the
    // place reads 0.
    player.play(a, "mic-a", 0, true, 1.0);
    EXPECT_EQ(pullAll(*fake.plays[1]).size(), 1000u);
    EXPECT_EQ(player.state().position(), 0);
}

TEST_F(PlayerFixture, startPositionsNearOrPastTheEndBeginAgain) {
    Recording a = take("mic-a");
    struct Case {
        double from;
        std::size_t frames;
    } cases[] = {{0.96, 1000}, {1.0, 1000}, {5, 1000}, {NAN, 1000}, {0.94, 60}, {0.25, 750}};
    for (const Case& c : cases) {
        // Each play replaces the last one, so plays.back() is always the newest.
        player.play(a, "mic-a", c.from, false, 1.0);
        EXPECT_EQ(pullAll(*fake.plays.back()).size(), c.frames) << c.from;
    }
    // A parked place 0.04 s before the end also starts over.
    player.stop();
    player.state().setPosition(0.96);
    player.play(a, "mic-a", 0, true, 1.0);
    EXPECT_EQ(pullAll(*fake.plays.back()).size(), 1000u);
}

TEST_F(PlayerFixture, aReplacedPlaysCompletionChangesNothing) {
    Recording a = take("mic-a"), b = take("mic-b");
    player.play(a, "mic-a", 0, true, 1.0);
    elapse(0.4);
    // Switching keys stops A and starts B at 0 rather than at A's 0.4 s.
    player.play(b, "mic-b", 0, true, 1.0);
    EXPECT_TRUE(fake.plays[0]->stopped);
    EXPECT_EQ(pullAll(*fake.plays[1]).size(), 1000u); // A's place is not B's
    // A's late completion must not end B, so changes stays at one per play.
    fake.plays[0]->completion();
    main->drain();
    EXPECT_TRUE(player.state().playing());
    EXPECT_EQ(player.state().key(), "mic-b");
    EXPECT_EQ(changes, 2);
}

TEST_F(PlayerFixture, seekRestartsThePlayingTakeOrParksWithoutSound) {
    Recording a = take("mic-a"), b = take("mic-b");
    player.play(a, "mic-a", 0, false, 1.0);
    // Seeking the take that plays starts a new output at 0.5 s, leaving 500 frames.
    player.seek(a, 0.5);
    ASSERT_EQ(fake.plays.size(), 2u);
    EXPECT_EQ(pullAll(*fake.plays[1]).size(), 500u);
    // A negative place clamps to 0.
    player.seek(a, -3);
    EXPECT_EQ(player.state().position(), 0);
    player.seek(a, 9); // clamped to the end, which restarts from 0
    EXPECT_EQ(pullAll(*fake.plays.back()).size(), 1000u);
    EXPECT_TRUE(player.state().playing());

    const int before = changes;
    // Seeking another take stops the one that plays and parks the new one without starting an
    // output.
    player.seek(b, 0.7);
    EXPECT_FALSE(player.state().playing());
    EXPECT_EQ(changes, before + 1); // the stop of A, nothing for the parking
    EXPECT_EQ(player.state().key(), "mic-b");
    EXPECT_DOUBLE_EQ(player.state().position(), 0.7);
    const std::size_t plays = fake.plays.size();
    player.seek(b, 0.2);
    EXPECT_EQ(fake.plays.size(), plays);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(PlayerFixture, nothingToPlayStopsWhatPlaysAndAFailedStartKeepsThePlace) {
    Recording empty = take("mic-e", 0), a = take("mic-a");
    // A take with no samples starts nothing, raises no change and sets no key.
    player.play(empty, "mic-e", 0, false, 0);
    EXPECT_TRUE(fake.plays.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(player.state().key());

    player.play(a, "mic-a", 0.2, false, 1.0);
    // An empty take still stops what plays, which is the second change.
    player.play(empty, "mic-e", 0, false, 0);
    EXPECT_FALSE(player.state().playing());
    EXPECT_EQ(changes, 2);

    fake.failWith = "no output";
    // A failed start keeps A's key and place and raises no change.
    player.play(take("mic-b"), "mic-b", 0.5, false, 1.0);
    EXPECT_FALSE(player.state().playing());
    EXPECT_EQ(player.state().key(), "mic-a");
    EXPECT_DOUBLE_EQ(player.state().position(), 0.2);
    EXPECT_EQ(changes, 2);
}

TEST_F(PlayerFixture, playbackTellsObserversOnlyOfRealChanges) {
    int told = 0;
    player.state().observe([&] { ++told; });
    // Each value here equals the current one, so no observer runs, and only the first "x" is a
    // change.
    player.state().setPosition(0);
    player.state().setPlaying(false);
    player.state().setKey(std::nullopt);
    EXPECT_EQ(told, 0);
    player.state().setKey("x");
    player.state().setKey("x");
    EXPECT_EQ(told, 1);
}

TEST_F(PlayerFixture, aPlayerThatIsGoneIgnoresItsCompletion) {
    // A second player sharing the same fake, whose completion is called after the player is
    // destroyed.
    auto other = std::make_unique<Player>(main, clock, fake.outputs());
    Recording a = take("mic-a");
    other->play(a, "mic-a", 0, false, 1.0);
    auto completion = fake.plays.back()->completion;
    other.reset();
    completion();
    EXPECT_NO_FATAL_FAILURE(main->drain());
    // Destroying the player stopped its output.
    EXPECT_TRUE(fake.plays.back()->stopped);
}

TEST(Recording, buffersScaleSamplesAndStartAtTheOffset) {
    // At 4 Hz an offset of 0.5 s is index 2, and dividing by 32767 puts -32768 just below -1.
    Recording r{{32767, -32768, 0, 100}, 4, named("m")};
    auto all = r.buffer(0);
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)[0], 1.0f);
    EXPECT_LT((*all)[1], -1.0f);
    EXPECT_FLOAT_EQ((*all)[1], -32768.0f / 32767);
    auto tail = r.buffer(0.5);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->size(), 2u);
    // A negative offset clamps to 0, while an offset at the end or an empty take gives no buffer.
    EXPECT_EQ(r.buffer(-2)->size(), 4u);
    EXPECT_FALSE(r.buffer(1.0));
    EXPECT_FALSE((Recording{{}, 4, named("m")}.buffer(0)));
}

TEST(Recording, writesA16BitWavThatReadsBack) {
    // The process id keeps parallel test runs out of each other's folders.
    const auto dir = std::filesystem::temp_directory_path() / ("player-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Recording r{{0, 16384, -16384, 32767}, 16000, named("m")};
    const std::string path = dir / "take.wav";
    // An empty result means the write worked, and an unreachable folder gives an error value.
    EXPECT_FALSE(r.write(path));
    auto read = AudioFileReader::open(path);
    ASSERT_TRUE(read.reader);
    EXPECT_EQ(read.reader->sampleRate(), 16000);
    std::vector<float> back(8);
    ASSERT_EQ(read.reader->read(back), 4u);
    // 16384/32767 is about 0.5.
    EXPECT_NEAR(back[1], 0.5, 1e-3);
    EXPECT_NEAR(back[2], -0.5, 1e-3);
    EXPECT_TRUE((Recording{{}, 16000, named("m")}.write(dir / "missing" / "x.wav").has_value()));
    std::filesystem::remove_all(dir);
}

TEST_F(PlayerFixture, filesPlayFromTheirPlaceAndAFifoIsRefusedAtOnce) {
    const auto dir = std::filesystem::temp_directory_path() / ("player-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = dir / "call.wav";
    // 8000 samples at 1000 Hz make 8 s, so starting at 0.5 s leaves 7500 frames, of which the
    // 5000-frame pull takes the first, sample 500.
    ASSERT_FALSE(take("m", 8000).write(path));
    ASSERT_TRUE(player.playFile(path, 0.5, false));
    ASSERT_EQ(fake.plays.size(), 1u);
    EXPECT_EQ(fake.plays[0]->rate, 1000);
    auto frames = pullAll(*fake.plays[0]);
    ASSERT_EQ(frames.size(), 5000u);
    EXPECT_NEAR(frames[0], 500.0f / 32767, 1e-4);
    EXPECT_EQ(player.state().key(), path);

    // Opening a FIFO for reading would wait for a writer and hang the main loop.
    const std::string fifo = dir / "pipe.wav";
    // Named FIFOs with both extensions must be refused without opening them.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifoM4a = dir / "pipe.m4a";
    ASSERT_EQ(::mkfifo(fifoM4a.c_str(), 0600), 0);
    EXPECT_FALSE(player.playFile(fifo, 0, false));
    EXPECT_FALSE(player.playFile(fifoM4a, 0, false));
    EXPECT_FALSE(player.playFile(dir / "none.wav", 0, false));
    // Refused files leave the last played path as the key.
    EXPECT_EQ(player.state().key(), path);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace talvane
