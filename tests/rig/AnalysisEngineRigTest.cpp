// The analysis engine against a private sound server: real record streams,
// real time, speech played into a virtual microphone.
#include "Talvane/engine/AnalysisEngine.hpp"
#include "capture/AudioDevices.hpp"
#include "capture/FarEndTap.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/soundserver/PulseAudioHardware.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawnp below is handed this process's environment, which is how spawned tools find the
// rig's server.
extern char** environ;

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a program with this process's environment (which points at the rig),
// its standard output into `output` when given.
pid_t launch(const std::vector<std::string>& args, const std::string& output = "") {
    // The pointers come from `args`, so `args` must outlive the spawn. The const_cast is needed
    // only because posix_spawnp's argv type is not const. The vector ends with nullptr, as exec
    // requires.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to a truncated or newly created file. Without `output` it
    // is inherited.
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH, so plain names such as "sox" or "paplay" work. Any
    // error becomes pid -1, which waitFor and end both skip.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int waitFor(pid_t pid) {
    // A launch that failed gives -1, and waitpid(-1) would wait on (and reap)
    // any child, the rig's server included.
    if (pid <= 0) return -1;
    int status = 0;
    // Only a normal exit reports its code. Death by a signal or a failed wait gives -1, which no
    // test expects.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks politely with SIGINT, then polls for up to 200 × 10 ms, about 2 s. After that it sends
// SIGKILL and waits with blocking, so no zombie is left either way.
void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGINT);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Result {
    double at; // seconds on the system clock when it reached the main thread
    Meters meters;
    Verdict verdict;
};

class AnalysisEngineRig : public ::testing::Test {
protected:
    // The folder name carries the pid so concurrent runs do not collide. The hardware in place
    // before is kept so TearDown can put it back.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("talvane-engine-rig-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string error;
        auto hw = hal::makePulseAudioHardware({.server = rig.server()}, &error);
        ASSERT_TRUE(hw) << error;
        previous = hal::install(hw);
    }
    void TearDown() override {
        // The engine is stopped first. Its afterPending callback runs on the main queue, and
        // running that queue for up to 5 s lets work already queued by the engine finish. Only
        // then is the engine dropped, before children are ended and the hardware restored.
        if (engine) {
            engine->stop();
            bool stopped = false;
            AnalysisEngine::afterPending([&] { stopped = true; });
            main->runUntil([&] { return stopped; }, 5);
            engine.reset();
        }
        for (pid_t pid : children) end(pid);
        hal::install(previous);
        // Removal failures are collected rather than thrown, so cleanup cannot fail a test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The speech sample twice over (about 14 s), at the given gain.
    std::string speech(const std::string& name, double gainDB) {
        // `repeat 1` plays the sample once more after the first pass, which is why the result is
        // twice as long.
        std::string out = (dir / name).string();
        const pid_t pid = launch({"sox", std::string(TALVANE_TEST_DATA) + "/speech.flac", out, "repeat", "1", "vol",
                                  std::to_string(gainDB) + "dB"});
        EXPECT_EQ(waitFor(pid), 0);
        return out;
    }

    // When the device is not among the listed inputs, the context keeps DeviceFacts::unknown()
    // with just the uid. This is how the "unplugged" test reaches the engine.
    Context context(const std::string& uid) {
        Context c;
        c.hasAccess = true;
        c.device = DeviceFacts::unknown();
        c.device.uid = uid;
        for (const DeviceFacts& facts : AudioDevices::inputFacts()) {
            if (facts.uid == uid) c.device = facts;
        }
        return c;
    }
    void start(const std::string& uid) {
        engine = AnalysisEngine::make(
            context(uid),
            [this](const Meters& m, const Verdict& v, const Verdict&, const std::set<Issue>&, bool) {
                // Only the meters and the first verdict are kept, stamped with the system clock
                // when the callback runs on the main thread.
                results.push_back({clock->now(), m, v});
            },
            [this](const std::string& reason) { failure = reason; });
        engine->start();
    }
    // Runs the main thread for `seconds`.
    void listen(double seconds) {
        // The condition never becomes true, so this always runs the full time.
        main->runUntil([] { return false; }, seconds);
    }
    bool sawLevel(VerdictLevel level, std::optional<Issue> issue = std::nullopt) const {
        for (const Result& r : results) {
            if (r.verdict.level != level) continue;
            // Without an issue any result at the level counts. With one, the verdict's top issue
            // must match.
            if (!issue || (r.verdict.top && r.verdict.top->issue == *issue)) return true;
        }
        return false;
    }

    Rig rig;
    fs::path dir;
    std::shared_ptr<hal::AudioHardware> previous;
    std::shared_ptr<MainQueue> main = MainQueue::shared();
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<AnalysisEngine> engine;
    std::vector<Result> results;
    std::optional<std::string> failure;
    std::vector<pid_t> children;
};

TEST_F(AnalysisEngineRig, CleanSpeechGivesAResultEvery50msAndAGoodVerdict) {
    const std::string file = speech("speech.wav", 0);
    start("usbmic");
    rig.feed("usbmic", file);
    listen(11);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_GT(results.size(), 100u);
    // Ten seconds after the first second: the timer keeps its grid, so the
    // count stays at 200 give or take scheduling noise, and never runs ahead.
    const double from = results.front().at + 0.5;
    std::size_t count = 0;
    for (const Result& r : results) count += (r.at >= from && r.at < from + 10.0);
    EXPECT_GE(count, 190u);
    EXPECT_LE(count, 202u);
    EXPECT_TRUE(sawLevel(VerdictLevel::good)) << "last level " << name(results.back().verdict.level);
}

TEST_F(AnalysisEngineRig, TheSameSpeech20dBQuieterIsTooQuiet) {
    const std::string file = speech("quiet.wav", -20);
    start("usbmic");
    rig.feed("usbmic", file);
    listen(11);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_TRUE(sawLevel(VerdictLevel::fair, Issue::tooQuiet) || sawLevel(VerdictLevel::poor, Issue::tooQuiet))
        << "last level " << name(results.back().verdict.level);
}

TEST_F(AnalysisEngineRig, AVanishedDeviceFailsWithItIsGone) {
    // "unplugged" is not one of the rig's microphones.
    start("unplugged");
    ASSERT_TRUE(main->runUntil([&] { return failure.has_value(); }, 5));
    EXPECT_EQ(*failure, "it is gone");
    listen(0.3);
    EXPECT_TRUE(results.empty());
}

TEST_F(AnalysisEngineRig, WhatTheCallPlaysOnTheSpeakersRaisesTheFarEndLevel) {
    const std::string tone = (dir / "tone.wav").string();
    // A 20 s, 440 Hz mono sine at 48 kHz, longer than any wait below, so the player is still
    // playing when the level is read.
    ASSERT_EQ(
        waitFor(launch({"sox", "-n", "-r", "48000", "-c", "1", tone, "synth", "20", "sine", "440", "vol", "0.3"})), 0);
    const pid_t call = rig.startApp("FakeCall", "usbmic", {"application.id=com.fake.call"});
    const pid_t player = launch({"paplay", "--device=speakers", "--property=application.name=FakeCall",
                                 "--property=application.id=com.fake.call.player", tone});
    ASSERT_GT(player, 0);
    // Recorded so TearDown ends the player.
    children.push_back(player);
    const InputUser user{.pid = call, .name = "FakeCall", .deviceUIDs = {"usbmic"}, .bundleID = "com.fake.call"};
    // Both the recorder and the player show up as processes of the call's family.
    ASSERT_TRUE(main->runUntil([&] { return FarEndTap::processes({user}).size() >= 2; }, 5));

    start("usbmic");
    std::optional<bool> tapped;
    engine->setFarEnd("speakers", {user}, 1, [&](bool t) { tapped = t; });
    ASSERT_TRUE(main->runUntil([&] { return tapped.has_value(); }, 5));
    ASSERT_TRUE(*tapped);

    std::optional<float> level;
    const bool heard = main->runUntil(
        [&] {
            // The level is read on the engine's own queue with sync, so the read does not race the
            // engine's updates. A value above -140 dB counts as something heard.
            AnalysisEngine::queue()->sync([&] { level = engine->farEndDB(); });
            return level && *level > -140;
        },
        5);
    EXPECT_TRUE(heard) << (level ? std::to_string(*level) : "no level");
    EXPECT_GT(*level, -30);
}

TEST_F(AnalysisEngineRig, TheListenToolPrintsVerdictLinesAndFailsOnAVanishedDevice) {
    const std::string tool = TALVANE_BINARY_DIR "/tools/talvane-listen";
    const fs::path gone = dir / "gone.out";
    // For a missing device the tool exits with 1 and writes a single JSON error line.
    EXPECT_EQ(waitFor(launch({tool, "--device", "unplugged", "--seconds", "5"}, gone.string())), 1);
    EXPECT_EQ(readFile(gone), "{\"event\":\"error\",\"message\":\"it is gone\"}\n");

    const std::string file = speech("speech.wav", 0);
    const fs::path heard = dir / "heard.out";
    // The listener starts before the speech is fed, so it is already recording when the sound
    // arrives.
    const pid_t listener = launch({tool, "--device", "usbmic", "--seconds", "10"}, heard.string());
    rig.feed("usbmic", file);
    EXPECT_EQ(waitFor(listener), 0);
    const std::string lines = readFile(heard);
    EXPECT_NE(lines.find("\"event\":\"verdict\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"level\":\"good\""), std::string::npos) << lines;
}

} // namespace
} // namespace talvane
