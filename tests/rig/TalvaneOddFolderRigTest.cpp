/*
 * Runs the program with call recording on and its recordings folder named by bytes that are not
 * UTF-8, plays a call into the rig's mic, and checks the folder and logs once the run has ended by
 * itself. Exactly one .m4a and no .caf must be left. The history must parse with nothing skipped
 * into one finished entry whose file is that .m4a, and recording-folders.jsonl must hold the
 * folder's path in escaped form.
 */
#include "core/history/HistoryLog.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"
#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

namespace fs = std::filesystem;
using rig::Program;
using rig::readFile;

// A recorded call into a folder whose path is not UTF-8 (a Latin-1 name): the
// file names are bytes, and the history keeps them so that they lead back to
// the sealed recording.
TEST(TalvaneOddFolderRig, ACallRecordedIntoAFolderWhosePathIsNotUtf8IsLoggedAndSealed) {
    char name[] = "/tmp/talvane-odd-folder-rig-XXXXXX";
    const std::string dir = mkdtemp(name);
    // \xFF and \xE9 are single raw bytes in the name, not UTF-8 sequences.
    const std::string recordings = dir + "/rec_\xFF_Jos\xE9";
    fs::create_directories(dir + "/config/talvane");
    // With recordCalls on, the call below is recorded into the odd folder.
    std::ofstream(dir + "/config/talvane/org.talvane.Talvane.json") << R"({"recordCalls":true})"
                                                                    << "\n";
    const std::string voice = dir + "/call.wav";
    // testing::output runs the sox line, which mixes the speech with 14 s of faint pink noise at
    // 48 kHz, mono.
    testing::output("sox -m '" TALVANE_TEST_DATA "/speech.flac' '|sox -n -r 48000 -c 1 -p synth 14 pinknoise vol "
                    "0.003' '" +
                    voice + "'");
    {
        Rig rig;
        // The run ends itself after 22 s, and the call runs from about 2 s to 12 s after the
        // start.
        Program program(dir + "/config", {"--recordings", recordings, "--no-panel", "--exit-after", "22"});
        ASSERT_TRUE(program.running());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        rig.feed("usbmic", voice);
        const pid_t app = rig.startApp("FakeCall", "usbmic");
        std::this_thread::sleep_for(std::chrono::seconds(10));
        rig.stop(app);
        ASSERT_EQ(program.wait(std::chrono::seconds(30)), 0);
    }
    std::vector<std::string> sealed, left;
    for (const auto& e : fs::directory_iterator(recordings)) {
        if (e.path().extension() == ".m4a") sealed.push_back(e.path().string());
        if (e.path().extension() == ".caf") left.push_back(e.path().string());
    }
    EXPECT_TRUE(left.empty());
    ASSERT_EQ(sealed.size(), 1u);
    const auto history = HistoryLog::entries(readFile(recordings + "/history.jsonl"));
    EXPECT_EQ(history.skipped, 0u);
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].file, sealed[0]);
    EXPECT_FALSE(history.entries[0].unfinished.value_or(false));
    // In the escaped form each "/" is written as "\/", and the two non-UTF-8 bytes appear as "%"
    // and their hex value, so \xFF becomes %FF and \xE9 becomes %E9.
    EXPECT_EQ(readFile(recordings + "/recording-folders.jsonl"),
              R"({"escaped":"\/tmp\/)" + fs::path(dir).filename().string() + R"(\/rec_%FF_Jos%E9"})" + "\n");
    fs::remove_all(dir);
}

} // namespace
} // namespace talvane
