#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace talvane {
namespace {

using Clock = rig::Clock;
using rig::Program;
using rig::readFile;
using rig::seconds;

class TalvaneReportRig : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/talvane-report-rig-XXXXXX";
        dir = mkdtemp(name);
        std::filesystem::create_directories(dir + "/config/talvane");
        // The user's own settings, which no report run may touch.
        userSettings = dir + "/config/talvane/org.talvane.Talvane.json";
        std::ofstream(userSettings) << R"({"deviceChoice":"elsewhere","listenAlways":true})"
                                    << "\n";
        report = dir + "/report.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Every whole line of the report, checked for the line form on the way
    // (a line the run is still writing is left for the next look).
    std::vector<nlohmann::json> lines() const {
        std::vector<nlohmann::json> out;
        std::string text = readFile(report);
        text.erase(text.find_last_of('\n') + 1);
        std::istringstream in(text);
        double lastT = 0;
        for (std::string line; std::getline(in, line);) {
            const auto ordered = nlohmann::ordered_json::parse(line, nullptr, false);
            EXPECT_TRUE(ordered.is_object()) << line;
            if (!ordered.is_object()) continue;
            std::vector<std::string> keys;
            for (const auto& [key, value] : ordered.items()) keys.push_back(key);
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << line;
            const double t = ordered.at("t").get<double>();
            EXPECT_GE(t, lastT) << line;
            lastT = t;
            out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

    std::string dir, report, userSettings;
};

TEST_F(TalvaneReportRig, FollowsACallFromItsStartToItsEndAndExitsOnTime) {
    Rig rig;
    const std::string before = readFile(userSettings);
    constexpr double exitAfter = 30;
    Program program(dir + "/config", {"--report", report, "--no-panel", "--exit-after", "30"});
    ASSERT_TRUE(program.running());

    // The test's moments on the report's clock: the first line was written
    // at its `t` and seen at `seen`, no earlier, so a moment read this way
    // is never later than it was on the report's clock.
    ASSERT_TRUE(eventually([&] { return !readFile(report).empty(); }, std::chrono::seconds(60)))
        << "the run wrote no report";
    const auto seen = Clock::now();
    const double firstT = lines().front()["t"].get<double>();
    const auto onReportClock = [&](Clock::time_point at) { return firstT + seconds(at - seen); };
    const auto count = [&](const char* event, const char* key, const char* value) {
        const auto written = lines();
        return std::count_if(written.begin(), written.end(), [&](const nlohmann::json& l) {
            return l.value("event", "") == event && (!key || l.value(key, "") == value);
        });
    };
    const auto has = [&](const char* event, const char* key, const char* value) {
        return count(event, key, value) > 0;
    };

    // The call starts after the run is up, and speaks from its start.
    const double callStarted = onReportClock(Clock::now());
    const pid_t app = rig.startApp("FakeCall", "usbmic");
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    ASSERT_TRUE(eventually([&] { return has("monitoring", "state", "auto"); }, std::chrono::seconds(30)))
        << readFile(report);
    // It goes on for 10 s at least, and until the run has judged the voice in it.
    ASSERT_TRUE(eventually(
        [&] {
            return has("verdict", "level", "good") || has("verdict", "level", "fair") ||
                   has("verdict", "level", "poor");
        },
        std::chrono::seconds(30)))
        << readFile(report);
    while (onReportClock(Clock::now()) < callStarted + 10) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double callEnding = onReportClock(Clock::now());
    rig.stop(app);
    const double callEnded = onReportClock(Clock::now());
    ASSERT_TRUE(eventually([&] { return count("monitoring", nullptr, nullptr) >= 3; }, std::chrono::seconds(30)))
        << readFile(report);

    ASSERT_EQ(program.wait(std::chrono::seconds(60)), 0);
    EXPECT_GT(seconds(program.ended - program.started), exitAfter - 0.5);
    // Counted from the first line, which the run writes before it sets its
    // end: it ends on time, however long it took to start.
    EXPECT_LT(seconds(program.ended - seen), exitAfter + 4.0);

    const auto written = lines();
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0], (nlohmann::json{{"event", "monitoring"}, {"state", "idle"}, {"t", written[0]["t"]}}));
    EXPECT_LT(written[0]["t"].get<double>(), 0.5);

    std::vector<nlohmann::json> monitoring, verdicts;
    for (const auto& line : written) {
        if (line["event"] == "monitoring") monitoring.push_back(line);
        if (line["event"] == "verdict") verdicts.push_back(line);
    }
    ASSERT_EQ(monitoring.size(), 3u) << readFile(report);
    EXPECT_EQ(monitoring[1]["state"], "auto");
    EXPECT_EQ(monitoring[1]["device"], "USB Microphone");
    EXPECT_TRUE(monitoring[1]["app"].is_string() && !monitoring[1]["app"].get<std::string>().empty());
    EXPECT_EQ(monitoring[2]["state"], "idle");
    // On the report's own clock (its `t` has two decimals): the watcher's
    // poll and the tick each add up to 0.75 s to noticing the call's start
    // and its end, and the target outlives the call by 1.5 s from the last
    // poll that saw it. The allowance for noticing holds on a busy machine too.
    constexpr double rounding = 0.01, poll = 0.75, noticing = 2.5;
    const double followed = monitoring[1]["t"].get<double>(), left = monitoring[2]["t"].get<double>();
    EXPECT_GE(followed, callStarted - rounding) << readFile(report);
    EXPECT_LT(followed, callStarted + noticing) << readFile(report);
    EXPECT_GE(left, callEnding + 1.5 - poll - rounding) << readFile(report);
    EXPECT_LT(left, callEnded + 1.5 + noticing) << readFile(report);

    ASSERT_GE(verdicts.size(), 2u) << readFile(report);
    EXPECT_EQ(verdicts[0]["level"], "speakToTest");
    bool judged = false;
    for (const auto& v : verdicts) {
        if (v["t"].get<double>() > monitoring[2]["t"].get<double>()) break;
        judged = judged || v["level"] == "good" || v["level"] == "fair" || v["level"] == "poor";
    }
    EXPECT_TRUE(judged) << "no judged verdict while the call ran:\n" << readFile(report);

    EXPECT_EQ(readFile(userSettings), before) << "a report run never writes the user's settings";
}

TEST_F(TalvaneReportRig, TheChosenDeviceIsListenedToAndATermSignalEndsTheRunCleanly) {
    Rig::Options options;
    options.mics.push_back({"headset", "Headset Mic", 48000, 1});
    Rig rig(options);
    Program program(dir + "/config", {"--report", report, "--no-panel", "--device-uid", "headset"});
    ASSERT_TRUE(program.running());
    ASSERT_TRUE(eventually([&] { return !lines().empty(); }, std::chrono::seconds(60))) << "the run wrote no report";
    // Two calls; left to itself the program would follow the newer one on the
    // USB microphone, but this run's choice is the headset. The second starts
    // once the server has the first.
    const pid_t onHeadset = rig.startApp("FakeCall", "headset");
    ASSERT_TRUE(eventually(
        [&] {
            return rig.pactl({"list", "source-outputs"}).find("FakeCall") != std::string::npos;
        },
        std::chrono::seconds(30)));
    const pid_t onUSB = rig.startApp("OtherCall", "usbmic");
    rig.feed("headset", TALVANE_TEST_DATA "/speech.flac");
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& line : lines()) {
                if (line["event"] == "verdict" && line["level"] != "speakToTest") return true;
            }
            return false;
        },
        std::chrono::seconds(60)))
        << readFile(report);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 0);
    rig.stop(onUSB);
    rig.stop(onHeadset);

    std::vector<nlohmann::json> monitoring;
    for (const auto& line : lines()) {
        if (line["event"] == "monitoring") monitoring.push_back(line);
    }
    ASSERT_EQ(monitoring.size(), 2u) << readFile(report);
    EXPECT_EQ(monitoring[1]["state"], "auto");
    EXPECT_EQ(monitoring[1]["device"], "Headset Mic");
    // Only the report suite was written: emptied at start, then "hasLaunched"
    // and what the run learned of the microphone it listened to; the chosen
    // device of a "--device-uid" run is not stored.
    const auto suite = nlohmann::json::parse(readFile(dir + "/config/talvane/org.talvane.Talvane.tests.json"));
    EXPECT_EQ(suite["hasLaunched"], true);
    EXPECT_FALSE(suite.contains("deviceChoice"));
    ASSERT_TRUE(suite.contains("toneBaselines")) << suite.dump();
    EXPECT_TRUE(suite["toneBaselines"].contains("headset"));
}

TEST_F(TalvaneReportRig, AnExitAfterOfZeroOrLessEndsTheRunAsSoonAsItStarted) {
    Rig rig;
    // No display: a report run without "--no-panel" needs none either.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    struct Case {
        std::string after;
        bool panel;
    };
    for (const auto& c : {Case{"0", false}, Case{"-1", false}, Case{"0.0001", false}, Case{"0", true}}) {
        SCOPED_TRACE(c.after + (c.panel ? " with the panel" : ""));
        std::filesystem::remove(report);
        std::vector<std::string> arguments{"--report", report, "--exit-after", c.after};
        if (!c.panel) arguments.insert(arguments.begin() + 2, "--no-panel");
        Program program(dir + "/config", arguments);
        ASSERT_TRUE(program.running());
        ASSERT_EQ(program.wait(std::chrono::seconds(60)), 0) << "the run did not end by itself";
        const auto written = lines();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written[0]["event"], "monitoring");
    }
}

} // namespace
} // namespace talvane
