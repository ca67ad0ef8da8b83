/*
 * Runs the real program with call recording on and checks what it leaves in its recordings folder
 * and history log. Before each test the fixture writes the settings and a voice file. call()
 * starts a FakeCall app, waits until the sound server lists the program's input stream, and only
 * then plays the voice. history() groups history.jsonl by entry id, and takeSealed() is the poll
 * condition for a finished take. The tests wait on it, or on the report, before ending the run and
 * reading the files.
 */
#include "tests/platform/audiofiles/MediaTools.hpp"
#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

namespace fs = std::filesystem;
using rig::Program;
using rig::readFile;

// Runs of the real program that record what they hear into a folder of their
// own, with "Record calls" on in the user's settings.
class TalvaneRecordingRig : public ::testing::Test {
protected:
    // The settings file lies where a run given this config folder reads it, so call recording is
    // on for every test.
    void SetUp() override {
        char name[] = "/tmp/talvane-recording-rig-XXXXXX";
        dir = mkdtemp(name);
        recordings = dir + "/recordings";
        fs::create_directories(dir + "/config/talvane");
        std::ofstream(dir + "/config/talvane/org.talvane.Talvane.json") << R"({"recordCalls":true})"
                                                                        << "\n";
        // Speech in a quiet room: its pauses let the background be measured,
        // without which a call has no score.
        voice = dir + "/call.wav";
        // The inner sox makes 14 s of faint 48 kHz mono pink noise, and the outer one mixes it
        // under the speech.
        testing::output("sox -m '" TALVANE_TEST_DATA "/speech.flac' '|sox -n -r 48000 -c 1 -p synth 14 pinknoise vol "
                        "0.003' '" +
                        voice + "'");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Stays empty until the run makes the folder, so it can be polled from the start; results come
    // in directory order, unsorted.
    std::vector<std::string> files(const std::string& extension) const {
        std::vector<std::string> out;
        if (!fs::exists(recordings)) return out;
        for (const auto& e : fs::directory_iterator(recordings))
            if (e.path().extension() == extension) out.push_back(e.path().string());
        return out;
    }
    // The history log's lines, grouped by entry in the order they were written.
    std::map<std::string, std::vector<nlohmann::json>> history() const {
        // Keyed by id, so entries come sorted by id rather than by time, while the lines of one
        // entry keep file order. An object line without "id" throws here.
        std::map<std::string, std::vector<nlohmann::json>> byID;
        std::istringstream in(readFile(recordings + "/history.jsonl"));
        for (std::string line; std::getline(in, line);) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            // Blank, or still being written.
            if (!entry.is_object()) continue;
            byID[entry.at("id").get<std::string>()].push_back(entry);
        }
        return byID;
    }
    // A key that is set to null counts as absent.
    static bool has(const nlohmann::json& line, const char* key) {
        return line.contains(key) && !line.at(key).is_null();
    }

    // Whether the program listens to the rig's microphone: the server has
    // its input stream.
    static bool listening(const Rig& rig) {
        // True while any source output on the server carries the program's stream name.
        return rig.pactl({"list", "source-outputs"}).find("media.name = \"Talvane input\"") != std::string::npos;
    }
    // A call from a stand-in call application on the rig's microphone: it
    // speaks once the program listens, and goes on for `seconds` from then.
    void call(Rig& rig, int seconds) const {
        // The app starts before the wait, because the program is expected to listen only once a
        // call is on. The voice plays after that, and `seconds` is counted from it.
        const pid_t app = rig.startApp("FakeCall", "usbmic");
        ASSERT_TRUE(eventually([&] { return listening(rig); }, std::chrono::seconds(60)))
            << "the call was not followed";
        rig.feed("usbmic", voice);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        rig.stop(app);
    }
    // Whether the history holds one entry whose last line names a sealed take.
    bool takeSealed() const {
        // All four must hold at once: a sealed file, no leftover .caf, exactly one entry, and that
        // entry's last line naming an .m4a. A last line without "file" fails.
        const auto entries = history();
        return !files(".m4a").empty() && files(".caf").empty() && entries.size() == 1 &&
               entries.begin()->second.back().value("file", "").ends_with(".m4a");
    }
    // Ends the run the way the session does, and whether it ended cleanly.
    static int end(Program& program) {
        program.signal(SIGTERM);
        return program.wait(std::chrono::seconds(60));
    }

    std::string dir, recordings, voice;
};

TEST_F(TalvaneRecordingRig, ARecordedCallIsSealedAndItsHistoryIsComplete) {
    Rig rig;
    Program program(dir + "/config", {"--recordings", recordings, "--no-panel"});
    ASSERT_TRUE(program.running());
    call(rig, 10);
    ASSERT_TRUE(eventually([&] { return takeSealed(); }, std::chrono::seconds(60)))
        << readFile(recordings + "/history.jsonl");
    ASSERT_EQ(end(program), 0);

    EXPECT_TRUE(files(".caf").empty());
    const auto sealed = files(".m4a");
    ASSERT_EQ(sealed.size(), 1u);
    // The name ends in the take's kind and the mic's name.
    EXPECT_TRUE(sealed[0].ends_with(" Call - USB Microphone.m4a")) << sealed[0];
    const auto probe = testing::probe(sealed[0]);
    ASSERT_FALSE(probe.is_null());
    const auto& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_name"], "aac");
    EXPECT_EQ(stream["channels"], 1);
    // ffprobe gives the duration as a string; 8 to 14 s brackets the 10 s the call was spoken.
    const double length = std::stod(probe["format"]["duration"].get<std::string>());
    EXPECT_GT(length, 8.0);
    EXPECT_LT(length, 14.0);

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u) << readFile(recordings + "/history.jsonl");
    const auto& lines = entries.begin()->second;
    ASSERT_GE(lines.size(), 3u) << "settled, ended, sealed";
    EXPECT_EQ(lines[0]["kind"], "call");
    // The first line is written while recording goes on: it is marked unfinished and names the
    // .caf being written.
    EXPECT_EQ(lines[0]["unfinished"], true);
    EXPECT_FALSE(lines[0]["app"].get<std::string>().empty());
    EXPECT_TRUE(lines[0]["file"].get<std::string>().ends_with(".caf"));
    const auto& ended = lines[1];
    EXPECT_FALSE(has(ended, "unfinished"));
    EXPECT_TRUE(has(ended, "score")) << ended.dump();
    EXPECT_EQ(ended["parts"].size(), 3u);
    EXPECT_FALSE(ended["strip"]["bins"].empty());
    EXPECT_EQ(ended["speakers"], "counted") << "the rig plays through its speaker sink";
    EXPECT_GT(ended["seconds"].get<double>(), 9.0);
    EXPECT_EQ(lines.back()["file"], sealed[0]);
    // The sealed line's seconds must match the probed length to within 0.1 s.
    EXPECT_NEAR(lines.back()["seconds"].get<double>(), length, 0.1);
}

TEST_F(TalvaneRecordingRig, AReportRunEndsACallWithTheScoreAndSecondsOfItsHistory) {
    Rig rig;
    const std::string report = dir + "/report.jsonl";
    Program program(dir + "/config", {"--report", report, "--recordings", recordings, "--no-panel"});
    ASSERT_TRUE(program.running());
    call(rig, 10);
    ASSERT_TRUE(eventually([&] { return readFile(report).find("\"event\":\"callEnded\"") != std::string::npos; },
                           std::chrono::seconds(60)))
        << readFile(report);
    ASSERT_EQ(end(program), 0);

    std::vector<nlohmann::json> callEnded;
    std::istringstream in(readFile(report));
    for (std::string line; std::getline(in, line);) {
        // The run has ended before this read, so every line is whole; a line that did not parse
        // would throw here.
        const auto event = nlohmann::json::parse(line);
        if (event["event"] == "callEnded") callEnded.push_back(event);
    }
    ASSERT_EQ(callEnded.size(), 1u) << readFile(report);

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    const auto& final = entries.begin()->second.back();
    // Nothing is recorded, yet the history entry is still written.
    EXPECT_FALSE(has(final, "file")) << "a report run keeps its own settings: nothing is recorded";
    EXPECT_EQ(callEnded[0]["score"], final["score"]["value"]);
    // The report gives whole seconds: the history's seconds cut down to an int, so 10.7 is
    // reported as 10.
    EXPECT_EQ(callEnded[0]["seconds"], static_cast<int>(final["seconds"].get<double>()));
}

TEST_F(TalvaneRecordingRig, AKilledRunLeavesItsAudioAndTheNextStartSealsIt) {
    Rig rig;
    {
        Program program(dir + "/config", {"--recordings", recordings, "--no-panel"});
        ASSERT_TRUE(program.running());
        const pid_t app = rig.startApp("FakeCall", "usbmic");
        ASSERT_TRUE(eventually([&] { return listening(rig); }, std::chrono::seconds(60)))
            << "the call was not followed";
        rig.feed("usbmic", voice);
        // The call has gone on for 7 s when the program is killed.
        std::this_thread::sleep_for(std::chrono::seconds(7));
        // SIGKILL gives the run no chance to finish the take, so its .caf stays behind and the
        // entry stays marked unfinished.
        program.signal(SIGKILL);
        program.wait(std::chrono::seconds(60));
        rig.stop(app);
    }
    const auto left = files(".caf");
    ASSERT_EQ(left.size(), 1u);
    // soxi -s prints the sample count. More than 48000 * 4 means over 4 s at 48 kHz of the roughly
    // 7 s spoken.
    const long frames = std::atol(testing::output("soxi -s '" + left[0] + "'").c_str());
    EXPECT_GT(frames, 48000 * 4) << "what was heard before the kill is on disk";
    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    // Kept so the same entry can be found after the next run.
    const std::string id = entries.begin()->first;
    EXPECT_EQ(entries.begin()->second.back()["unfinished"], true);

    // There is no call this time, so the leftover take must be sealed by the start alone.
    Program next(dir + "/config", {"--recordings", recordings, "--no-panel"});
    ASSERT_TRUE(eventually([&] { return takeSealed(); }, std::chrono::seconds(60)))
        << readFile(recordings + "/history.jsonl");
    ASSERT_EQ(end(next), 0);
    EXPECT_TRUE(files(".caf").empty());
    const auto sealed = files(".m4a");
    ASSERT_EQ(sealed.size(), 1u);
    entries = history();
    ASSERT_EQ(entries.size(), 1u);
    const auto& last = entries.at(id).back();
    EXPECT_EQ(last["file"], sealed[0]);
    // The sealed take's seconds follow from the frames left on disk; for example, 336000 frames
    // give 7.0 s.
    EXPECT_NEAR(last["seconds"].get<double>(), double(frames) / 48000, 0.1);
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

TEST_F(TalvaneRecordingRig, ACheckLeavesItsSealedTakeAndItsHistoryEntry) {
    Rig rig;
    // The check ends by itself once the voice has been quiet for a while.
    Program program(dir + "/config", {"--recordings", recordings, "--start-check", "--no-panel"});
    ASSERT_TRUE(program.running());
    ASSERT_TRUE(eventually([&] { return listening(rig); }, std::chrono::seconds(60))) << "the check did not listen";
    rig.feed("usbmic", voice);
    // The wait is 90 s here because the check's own end waits for the voice to go quiet.
    ASSERT_TRUE(eventually([&] { return takeSealed(); }, std::chrono::seconds(90)))
        << readFile(recordings + "/history.jsonl");
    ASSERT_EQ(end(program), 0);

    EXPECT_TRUE(files(".caf").empty());
    const auto sealed = files(".m4a");
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_TRUE(sealed[0].ends_with(" Check - USB Microphone.m4a")) << sealed[0];
    const auto probe = testing::probe(sealed[0]);
    ASSERT_FALSE(probe.is_null());
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u) << readFile(recordings + "/history.jsonl");
    const auto& lines = entries.begin()->second;
    // Unlike a call, a check writes no unfinished line first: the check's line comes, then the
    // sealed take's.
    ASSERT_EQ(lines.size(), 2u) << "the check, then its sealed take";
    EXPECT_EQ(lines[0]["kind"], "check");
    EXPECT_FALSE(has(lines[0], "unfinished"));
    EXPECT_TRUE(lines[0]["file"].get<std::string>().ends_with(".caf"));
    EXPECT_FALSE(lines[0]["strip"]["bins"].empty());
    EXPECT_EQ(lines[1]["file"], sealed[0]);
}

} // namespace
} // namespace talvane
