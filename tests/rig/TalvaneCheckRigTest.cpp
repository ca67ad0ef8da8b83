// The mic check and its fixes in the real program on the rig: a report run
// starts a check, finishes it after a set time, applies the result's fix, and
// the sound server shows what the fix changed. The voice is played once the
// check listens, and lasts longer than the check, so the check hears it for
// all of its set time however long the run took to start.

#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

using rig::Program;
using rig::readFile;

class TalvaneCheckRig : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/talvane-check-rig-XXXXXX";
        dir = mkdtemp(name);
        report = dir + "/report.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<nlohmann::json> lines(const std::string& event) const {
        std::vector<nlohmann::json> out;
        std::istringstream in(readFile(report));
        for (std::string line; std::getline(in, line);) {
            auto json = nlohmann::json::parse(line, nullptr, false);
            if (json.is_object() && json["event"] == event) out.push_back(std::move(json));
        }
        return out;
    }
    std::string all() const { return readFile(report); }
    bool has(const std::string& event, const char* key, const char* value) const {
        const auto found = lines(event);
        return std::any_of(found.begin(), found.end(), [&](const auto& l) { return l.value(key, "") == value; });
    }

    // A report run that checks the default mic, ends the check after `finish`
    // seconds and applies the result's fix. It runs until the test ends it.
    Program checkAndFix(double finish) const {
        return Program(dir + "/config", {"--report", report, "--no-panel", "--start-check", "--apply-check-fix",
                                         "--finish-check-after", std::to_string(finish)});
    }
    // Waits for the check to listen, then plays `file` into `mic`.
    void speakOnceListening(Rig& rig, const std::string& mic, const std::string& file) const {
        ASSERT_TRUE(eventually([&] { return has("check", "phase", "listening"); }, std::chrono::seconds(60))) << all();
        rig.feed(mic, file);
    }
    // The speech four times over: longer than any check here is set to run.
    std::string longSpeech() const {
        std::string file = dir + "/long-speech.wav";
        EXPECT_EQ(std::system(("sox " TALVANE_TEST_DATA "/speech.flac " + file + " repeat 3").c_str()), 0);
        return file;
    }
    // Ends the run the way a user would, and whether it ended cleanly.
    static int endRun(Program& program) {
        program.signal(SIGTERM);
        return program.wait(std::chrono::seconds(60));
    }

    std::string dir, report;
};

TEST_F(TalvaneCheckRig, AQuietMicIsRaisedByTheCheckFix) {
    Rig rig;
    rig.pactl({"set-source-volume", "usbmic", "40%"});
    const std::string speech = longSpeech();
    // Too quiet counts once it has held for 4 s of speech, in most of the
    // ticks judged after that: 12 s of speech leaves room for both.
    auto program = checkAndFix(12);
    ASSERT_TRUE(program.running());
    speakOnceListening(rig, "usbmic", speech);
    ASSERT_TRUE(eventually([&] { return !lines("fix").empty(); }, std::chrono::seconds(60))) << all();

    const auto ends = lines("check");
    ASSERT_GE(ends.size(), 3u) << all();
    EXPECT_EQ(ends[0]["phase"], "start");
    EXPECT_EQ(ends[1]["phase"], "listening");
    const auto end = std::find_if(ends.begin(), ends.end(), [](const auto& l) { return l["phase"] == "end"; });
    ASSERT_NE(end, ends.end());
    EXPECT_NE(end->at("message").get<std::string>().find("quiet"), std::string::npos) << end->dump();

    const auto fix = lines("fix").front();
    EXPECT_EQ(fix["fix"], "Raise input");
    EXPECT_EQ(fix["ok"], true) << fix.dump();
    EXPECT_NE(rig.pactl({"get-source-volume", "usbmic"}).find("/  50% /"), std::string::npos)
        << rig.pactl({"get-source-volume", "usbmic"});
    EXPECT_EQ(endRun(program), 0);
}

TEST_F(TalvaneCheckRig, AMutedMicEndsTheCheckAtOnceAndIsUnmuted) {
    Rig rig;
    rig.pactl({"set-source-mute", "usbmic", "1"});
    auto program = checkAndFix(20);
    ASSERT_TRUE(program.running());
    speakOnceListening(rig, "usbmic", TALVANE_TEST_DATA "/speech.flac");
    ASSERT_TRUE(eventually([&] { return !lines("fix").empty(); }, std::chrono::seconds(60))) << all();

    const auto checks = lines("check");
    const auto started =
        std::find_if(checks.begin(), checks.end(), [](const auto& l) { return l["phase"] == "start"; });
    const auto ended = std::find_if(checks.begin(), checks.end(), [](const auto& l) { return l["phase"] == "end"; });
    ASSERT_NE(started, checks.end());
    ASSERT_NE(ended, checks.end());
    EXPECT_EQ(ended->at("result"), "poor");
    EXPECT_LT(ended->at("t").get<double>() - started->at("t").get<double>(), 8)
        << "a muted mic stops the check long before its set time";
    EXPECT_EQ(lines("fix").front()["fix"], "Unmute");
    EXPECT_EQ(lines("fix").front()["ok"], true);
    EXPECT_NE(rig.pactl({"get-source-mute", "usbmic"}).find("no"), std::string::npos);
    EXPECT_EQ(endRun(program), 0);
}

TEST_F(TalvaneCheckRig, ANarrowbandDefaultIsSwitchedToTheUsbMic) {
    Rig::Options options;
    options.mics = {{"phone", "Phone Headset", 16000, 1, false}, {"usbmic", "USB Microphone", 48000, 1, true}};
    // Known gap of the rig: on PipeWire its 16 kHz microphone delivers no
    // signal to the program, so no speech is heard and no fix is offered.
    if (options.server == Rig::Server::pipewire) GTEST_SKIP() << "the rig's 16 kHz mic is silent on PipeWire";
    Rig rig(options);
    auto program = checkAndFix(6);
    ASSERT_TRUE(program.running());
    speakOnceListening(rig, "phone", longSpeech());
    ASSERT_TRUE(eventually([&] { return !lines("fix").empty(); }, std::chrono::seconds(60))) << all();

    const auto fix = lines("fix").front();
    EXPECT_EQ(fix["fix"], "Use USB Microphone");
    EXPECT_EQ(fix["ok"], true) << fix.dump();
    EXPECT_EQ(rig.pactl({"get-default-source"}), "usbmic\n");
    EXPECT_EQ(endRun(program), 0);
    const auto settings =
        nlohmann::json::parse(readFile(dir + "/config/talvane/org.talvane.Talvane.tests.json"), nullptr, false);
    EXPECT_EQ(settings["inputSwitch"], (nlohmann::json{{"previousUID", "phone"}, {"switchedUID", "usbmic"}}))
        << settings.dump();
}

TEST_F(TalvaneCheckRig, AVolumeChangedDuringACheckIsReportedAndRestartsIt) {
    Rig rig;
    rig.pactl({"set-source-volume", "usbmic", "60%"});
    // Set to run far longer than the test needs it to: the change must come
    // while it runs.
    Program program(dir + "/config",
                    {"--report", report, "--no-panel", "--start-check", "--finish-check-after", "600"});
    ASSERT_TRUE(program.running());
    speakOnceListening(rig, "usbmic", longSpeech());
    // The run reads the controls as the check begins: its first reading after
    // the start restarts the check at 60 %. A reading from before the start
    // restarts nothing, and then nothing marks it; the wait is bounded.
    eventually([&] { return has("check", "input", "60 %"); }, std::chrono::seconds(5));
    rig.pactl({"set-source-volume", "usbmic", "80%"});
    ASSERT_TRUE(eventually([&] { return !lines("gain").empty(); }, std::chrono::seconds(60))) << all();

    EXPECT_EQ(lines("gain").front()["input"], "80 %");
    EXPECT_EQ(lines("gain").front()["muted"], false);
    // The check's first reading of the controls may restart it once at 60 %;
    // the change made during the check restarts it at 80 %.
    const auto checks = lines("check");
    const auto restart = std::find_if(checks.begin(), checks.end(),
                                      [](const auto& l) { return l["phase"] == "restart" && l["input"] == "80 %"; });
    EXPECT_NE(restart, checks.end()) << all();
    EXPECT_EQ(endRun(program), 0);
}

TEST_F(TalvaneCheckRig, SpeechThroughANoiseGateIsScoredWithItsSilentPauses) {
    // The speech as a noise gate passes it: each 10 ms quieter than -50 dBFS
    // becomes exact zeros. The rig's mic itself is exact zeros around it.
    const std::string raw = dir + "/speech.raw", gated = dir + "/gated.wav";
    const std::string format = " -t raw -r 48000 -c 1 -b 16 -e signed-integer ";
    ASSERT_EQ(std::system(("sox " TALVANE_TEST_DATA "/speech.flac" + format + raw).c_str()), 0);
    std::string samples = readFile(raw);
    std::vector<std::int16_t> pcm(samples.size() / 2);
    std::memcpy(pcm.data(), samples.data(), pcm.size() * 2);
    for (std::size_t at = 0; at + 480 <= pcm.size(); at += 480) {
        double power = 0;
        for (std::size_t i = at; i < at + 480; ++i) power += std::pow(pcm[i] / 32768.0, 2);
        if (10 * std::log10(power / 480 + 1e-30) < -50) std::fill_n(pcm.begin() + static_cast<long>(at), 480, 0);
    }
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    ASSERT_EQ(std::system(("sox" + format + raw + " " + gated).c_str()), 0);

    Rig rig;
    const std::string recordings = dir + "/recordings";
    Program program(dir + "/config", {"--report", report, "--recordings", recordings, "--no-panel", "--start-check",
                                      "--finish-check-after", "14"});
    ASSERT_TRUE(program.running());
    speakOnceListening(rig, "usbmic", gated);
    const auto checkEntry = [&] {
        std::optional<nlohmann::json> found;
        std::istringstream in(readFile(recordings + "/history.jsonl"));
        for (std::string line; std::getline(in, line);) {
            auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry["kind"] == "check") found = std::move(entry);
        }
        return found;
    };
    ASSERT_TRUE(eventually([&] { return checkEntry().has_value(); }, std::chrono::seconds(60)))
        << readFile(recordings + "/history.jsonl") << all();
    ASSERT_EQ(endRun(program), 0);
    const auto check = checkEntry();
    ASSERT_TRUE(check) << readFile(recordings + "/history.jsonl") << all();
    ASSERT_TRUE(check->contains("score") && (*check)["score"].is_object()) << check->dump() << all();
    EXPECT_GE((*check)["score"]["value"].get<int>(), 75) << check->dump();
}

} // namespace
} // namespace talvane
