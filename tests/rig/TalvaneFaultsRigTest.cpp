// The real program under faults of its surroundings: a sound server that
// comes up late, settings it cannot use, FIFOs where files belong, and
// recordings folders given in odd forms.
#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace talvane {
namespace {

using rig::Program;
using rig::readFile;
using rig::seconds;

// A tray run with no display and no session bus: it draws off screen and
// talks to nobody's desktop.
const std::vector<std::string> headlessTray = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen",
                                               "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};

// Each test gets its own temporary folder. It holds the program's config folder, whose talvane
// subfolder is made up front so a test can put a settings file there before the first run, and the
// report the run writes.
class TalvaneFaultsRig : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/talvane-faults-rig-XXXXXX";
        dir = mkdtemp(name);
        std::filesystem::create_directories(dir + "/config/talvane");
        settings = dir + "/config/talvane/org.talvane.Talvane.json";
        report = dir + "/report.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Rereads the whole report on each call, so it can be polled. A line that does not parse as an
    // object, such as one still being written, is skipped, and a line without "event" never
    // matches.
    std::vector<nlohmann::json> events(const std::string& name) const {
        std::vector<nlohmann::json> out;
        std::istringstream in(readFile(report));
        for (std::string line; std::getline(in, line);) {
            const auto json = nlohmann::json::parse(line, nullptr, false);
            if (json.is_object() && json.value("event", "") == name) out.push_back(json);
        }
        return out;
    }

    std::string dir, settings, report;
};

TEST_F(TalvaneFaultsRig, ASoundServerThatComesUpLateIsFollowedFromItsFirstCall) {
    Rig rig;
    // The server is stopped before the run starts, so the run's first look for a sound server
    // finds none.
    rig.stopServer();
    Program program(dir + "/config", {"--report", report, "--no-panel"});
    ASSERT_TRUE(program.running());
    // The start is not held up waiting for a server: the server comes only
    // once the run has started, and stays away a while longer.
    ASSERT_TRUE(eventually([&] { return !events("monitoring").empty(); }, std::chrono::seconds(60)))
        << "the run did not start without a sound server";
    // Keeps the server away for a while after the run is known to be up, so following it later
    // cannot come from a connection made during the start.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    rig.startServer();
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    // A call on the USB mic with speech on it; following it shows as a "monitoring" line whose
    // state is "auto".
    const pid_t call = rig.startApp("FakeCall", "usbmic");
    const bool followed = eventually(
        [&] {
            for (const auto& line : events("monitoring")) {
                if (line["state"] == "auto") return true;
            }
            return false;
        },
        std::chrono::seconds(60));
    // The call is stopped whether or not it was followed.
    rig.stop(call);
    EXPECT_TRUE(followed) << rig.kindName() << ":\n" << readFile(report);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    const auto monitoring = events("monitoring");
    // The first monitoring line was written before any server was there, so the second must name
    // the rig's mic.
    ASSERT_GE(monitoring.size(), 2u) << readFile(report);
    EXPECT_EQ(monitoring[1]["device"], "USB Microphone");
}

TEST_F(TalvaneFaultsRig, SettingsItCannotUseNeitherStopTheStartNorAreWrittenOver) {
    Rig rig;
    // Nested far deeper than any settings file: refused and kept aside.
    const std::string deep = "{\"recordCalls\":true,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    std::ofstream(settings) << deep;
    {
        // Without --no-panel this is a tray run with no display or bus, and --exit-after ends it
        // without a signal.
        Program program(dir + "/config", {"--recordings", dir + "/rec", "--exit-after", "3"}, headlessTray);
        ASSERT_TRUE(program.running());
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0) << "the run must not crash on its settings";
    }
    EXPECT_EQ(readFile(settings + ".broken"), deep);
    EXPECT_EQ(nlohmann::json::parse(readFile(settings)), (nlohmann::json{{"hasLaunched", true}}));

    // A FIFO in the settings file's place: not waited on, not replaced.
    std::filesystem::remove(settings);
    std::filesystem::remove(settings + ".broken");
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // ever does.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0644), 0);
    {
        Program program(dir + "/config", {"--recordings", dir + "/rec", "--exit-after", "3"}, headlessTray);
        ASSERT_TRUE(program.running());
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
        // The run ends itself after 3 s, and 15 s bounds the start and the end around that.
        EXPECT_LT(seconds(program.ended - program.started), 15);
    }
    struct stat st {};
    // lstat is used, so the mode read is that of the path itself.
    ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists(settings + ".broken"));
}

TEST_F(TalvaneFaultsRig, AReportFifoNobodyReadsDoesNotHoldTheRun) {
    Rig rig;
    // Opening a FIFO for writing blocks until a reader opens it, and none ever does here.
    ASSERT_EQ(::mkfifo(report.c_str(), 0644), 0);
    Program program(dir + "/config", {"--report", report, "--no-panel", "--exit-after", "2"});
    ASSERT_TRUE(program.running());
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    EXPECT_LT(seconds(program.ended - program.started), 10);
}

TEST_F(TalvaneFaultsRig, ARelativeRecordingsFolderIsNamedAbsolutelyAndAnEmptyOneIsNone) {
    Rig rig;
    // A check's take is written into the recordings folder and logged.
    const auto checkEnded = [&] {
        const auto checks = events("check");
        return std::any_of(checks.begin(), checks.end(), [](const auto& l) { return l.value("phase", "") == "end"; });
    };
    const auto listening = [&] {
        const auto checks = events("check");
        return std::any_of(checks.begin(), checks.end(),
                           [](const auto& l) { return l.value("phase", "") == "listening"; });
    };
    const auto logged = [&] { return readFile(dir + "/relrec/history.jsonl").find("\"file\"") != std::string::npos; };
    // The run is started from dir, so "relrec" lies under it. getcwd with a null buffer allocates
    // the old folder's name, which std::free releases after the run.
    char* here = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    {
        Program program(dir + "/config", {"--report", report, "--no-panel", "--recordings", "relrec", "--start-check",
                                          "--finish-check-after", "4"});
        // The test's own folder is restored at once, before any assertion can leave the test early
        // inside a folder that TearDown removes.
        EXPECT_EQ(::chdir(here), 0);
        ASSERT_TRUE(program.running());
        ASSERT_TRUE(eventually(listening, std::chrono::seconds(60))) << readFile(report);
        rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
        EXPECT_TRUE(eventually(logged, std::chrono::seconds(60))) << readFile(report);
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    }
    std::free(here);
    const std::string log = readFile(dir + "/relrec/history.jsonl");
    std::istringstream lines(log);
    std::size_t files = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line);
        if (!json.contains("file")) continue;
        ++files;
        // rfind at position 0 matches only at the start, so each logged file must be named by its
        // absolute path under dir/relrec.
        EXPECT_EQ(json["file"].get<std::string>().rfind(dir + "/relrec/", 0), 0u) << line;
    }
    EXPECT_GE(files, 1u) << log;

    // If /history.jsonl was already there, nobody can tell whether this run wrote it, so that
    // check is skipped.
    const bool rootLogBefore = std::filesystem::exists("/history.jsonl");
    // Removed so the events read afterwards come only from the second run.
    std::filesystem::remove(report);
    {
        // With an empty recordings folder the check must still run and end, and no log may land at
        // the root.
        Program program(dir + "/config", {"--report", report, "--no-panel", "--recordings", "", "--start-check",
                                          "--finish-check-after", "3"});
        ASSERT_TRUE(program.running());
        EXPECT_TRUE(eventually(checkEnded, std::chrono::seconds(60))) << readFile(report);
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    }
    if (!rootLogBefore) {
        EXPECT_FALSE(std::filesystem::exists("/history.jsonl")) << "an empty folder is none";
    }
    EXPECT_FALSE(events("check").empty()) << readFile(report);
}

} // namespace
} // namespace talvane
