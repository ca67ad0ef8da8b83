#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::Program;
using rig::readFile;

// Tray runs without a session bus (so nothing hands a second copy over to the
// first), recording calls into a folder of their own.
const std::vector<std::string> noBus = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};

class TalvaneRecordingSafetyRig : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/talvane-recording-safety-rig-XXXXXX";
        dir = mkdtemp(name);
        recordings = dir + "/recordings";
        fs::create_directories(dir + "/config/talvane");
        std::ofstream(dir + "/config/talvane/org.talvane.Talvane.json") << R"({"recordCalls":true})"
                                                                        << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The names in the recordings folder ending in `tail`.
    std::vector<std::string> files(const std::string& tail) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(recordings, ec)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(tail)) out.push_back(name);
        }
        return out;
    }
    // The ids of the history's entries and the files their last lines name.
    std::map<std::string, std::string> history() const {
        std::map<std::string, std::string> files;
        std::istringstream in(readFile(recordings + "/history.jsonl"));
        for (std::string line; std::getline(in, line);) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_object()) continue;
            files[entry.value("id", "")] =
                entry.contains("file") && entry["file"].is_string() ? entry["file"].get<std::string>() : "";
        }
        return files;
    }
    std::vector<std::string> run(const std::string& exitAfter) const {
        return {"--recordings", recordings, "--no-panel", "--exit-after", exitAfter};
    }

    std::string dir, recordings;
};

TEST_F(TalvaneRecordingSafetyRig, ARunKilledEarlyInACallLeavesNothingTheNextStartDoesNotFind) {
    Rig rig;
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    std::string left;
    bool settled = false;
    {
        Program program(dir + "/config", run("60"), noBus);
        ASSERT_TRUE(program.running());
        const pid_t app = rig.startApp("FakeCall", "usbmic");
        // Killed as soon as the call's recording exists: the call has not settled yet.
        ASSERT_TRUE(eventually([&] { return !files(".caf").empty(); }, 30000ms)) << "nothing was recorded";
        program.signal(SIGKILL);
        program.wait(std::chrono::seconds(10));
        rig.stop(app);
        ASSERT_EQ(files(".caf").size(), 1u);
        left = recordings + "/" + files(".caf")[0];
        // A kill that came late on a slow machine finds the call settled and in the history.
        settled = !history().empty();
    }

    Program next(dir + "/config", run("30"), noBus);
    ASSERT_TRUE(next.running());
    // The start removes the recording of a call that never counted, or seals
    // and lists the one the history has.
    ASSERT_TRUE(eventually([&] { return !fs::exists(left); }, 25000ms)) << left << " was left as it was";
    const auto entries = history();
    if (settled) {
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries.begin()->second.ends_with(".m4a"));
    } else {
        EXPECT_TRUE(entries.empty()) << "a call that never settled has no entry";
        EXPECT_TRUE(files(".m4a").empty());
    }
    EXPECT_TRUE(files(".open").empty()) << "its mark went with it";
    next.signal(SIGTERM);
    EXPECT_EQ(next.wait(std::chrono::seconds(20)), 0);
}

TEST_F(TalvaneRecordingSafetyRig, TwoCopiesOnOneFolderRecordACallOnce) {
    Rig rig;
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    Program first(dir + "/config", run("60"), noBus);
    Program second(dir + "/config", run("60"), noBus);
    ASSERT_TRUE(first.running() && second.running());
    const pid_t app = rig.startApp("FakeCall", "usbmic");
    // Both copies follow the call: each puts its settled call in the history.
    ASSERT_TRUE(eventually([&] { return history().size() >= 2; }, 40000ms)) << readFile(recordings + "/history.jsonl");
    rig.stop(app);
    for (Program* program : {&first, &second}) {
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(std::chrono::seconds(30)), 0);
    }

    // A run may be split (a change of the microphone's rate starts a new one),
    // but no two recordings of the folder cover the same moment.
    std::vector<std::pair<double, double>> recorded;
    std::istringstream in(readFile(recordings + "/history.jsonl"));
    std::map<std::string, nlohmann::json> last;
    for (std::string line; std::getline(in, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object()) last[entry.value("id", "")] = entry;
    }
    for (const auto& [id, entry] : last) {
        if (!entry.contains("file")) continue;
        std::tm tm{};
        std::istringstream(entry["start"].get<std::string>()) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
        const double start = static_cast<double>(timegm(&tm));
        recorded.emplace_back(start, start + entry["seconds"].get<double>());
    }
    ASSERT_FALSE(recorded.empty());
    std::sort(recorded.begin(), recorded.end());
    for (std::size_t i = 1; i < recorded.size(); ++i) {
        // Starts are kept in whole seconds.
        EXPECT_GE(recorded[i].first + 1, recorded[i - 1].second) << "two copies recorded the call at once:\n"
                                                                 << readFile(recordings + "/history.jsonl");
    }
    std::vector<std::string> audio = files(".caf");
    for (const auto& name : files(".m4a")) audio.push_back(name);
    EXPECT_EQ(audio.size(), recorded.size()) << "every recording is in the history";
}

TEST_F(TalvaneRecordingSafetyRig, ARelativeRecordingsFolderInTheSettingsIsNotUsedAndTheDefaultFolderIs) {
    std::ofstream(dir + "/config/talvane/org.talvane.Talvane.json")
        << R"({"recordCalls":true,"recordingsFolder":"relrec"})"
        << "\n";
    const std::string here = dir + "/elsewhere";
    const std::string standard = dir + "/Documents/Talvane/recordings";
    const std::string log = dir + "/data/Talvane/history.jsonl";
    fs::create_directories(here);
    Rig rig;
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    // Started from another folder than the test's, as a desktop session might.
    const fs::path previous = fs::current_path();
    fs::current_path(here);
    Program program(dir + "/config", {"--no-panel", "--exit-after", "60"},
                    {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen",
                     "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "HOME=" + dir,
                     "XDG_DATA_HOME=" + dir + "/data"});
    fs::current_path(previous);
    ASSERT_TRUE(program.running());
    const pid_t app = rig.startApp("FakeCall", "usbmic");
    ASSERT_TRUE(eventually([&] { return readFile(log).find(R"("unfinished":true)") != std::string::npos; }, 40000ms))
        << "the call never settled";
    rig.stop(app);
    // The file the history's last line names.
    const auto named = [&] {
        std::string file;
        std::istringstream in(readFile(log));
        for (std::string line; std::getline(in, line);) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry.contains("file")) file = entry["file"].get<std::string>();
        }
        return file;
    };
    ASSERT_TRUE(eventually([&] { return named().ends_with(".m4a"); }, 40000ms)) << readFile(log);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 0);

    // The recording went to the default folder, where the history names it and it was sealed.
    EXPECT_EQ(fs::path(named()).parent_path(), fs::path(standard));
    EXPECT_TRUE(fs::is_regular_file(named()));
    EXPECT_FALSE(fs::exists(here + "/relrec"));
    EXPECT_FALSE(fs::exists(previous / "relrec"));
}

} // namespace
} // namespace talvane
