// talvane-world against a private sound server.

#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace talvane {
namespace {

// Result of one run of the tool: `status` stays -1 unless the process exited normally, and `lines`
// holds its standard output split into lines.
struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs the built tool through the shell with popen, so `arguments` may carry redirections such as
// "2>/dev/null". It reads all of standard output before pclose, so the exit status is only known
// once the pipe is drained. A line longer than the buffer arrives in several fgets chunks, which
// are rejoined in `out`.
ToolRun world(const std::string& arguments) {
    const std::string command = std::string(TALVANE_BINARY_DIR) + "/tools/talvane-world " + arguments;
    ToolRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::string out;
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    const int raw = pclose(pipe);
    // A tool ended by a signal reports -1, the same as a failed popen.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream in(out);
    // getline drops each newline, and a last line without one is still kept.
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

TEST(TalvaneWorldRig, onceWritesOneLineWithTheMicrophonesAndTheCallApplication) {
    Rig rig;
    const pid_t app = rig.startApp("FakeCall", "usbmic");
    // The one reading must come after the server has the client's stream.
    ASSERT_TRUE(eventually(
        [&] {
            // Waits until the server lists a source output whose process id is the app's, so the
            // snapshot is sure to include the app as a user.
            return rig.pactl({"list", "source-outputs"})
                       .find("application.process.id = \"" + std::to_string(app) + "\"") != std::string::npos;
        },
        5s));

    const ToolRun run = world("--once --server " + rig.server());
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    const auto json = nlohmann::json::parse(run.lines[0]);
    ASSERT_EQ(json.at("inputs").size(), 1u);
    EXPECT_EQ(json["inputs"][0].at("uid"), "usbmic");
    EXPECT_EQ(json["inputs"][0].at("name"), "USB Microphone");
    EXPECT_EQ(json["inputs"][0].at("sampleRate"), 48000);
    EXPECT_EQ(json.at("defaultInputUID"), "usbmic");
    // On failure the whole JSON line is printed, to show which users were seen.
    ASSERT_EQ(json.at("users").size(), 1u) << run.lines[0];
    EXPECT_EQ(json["users"][0].at("pid"), app);
    EXPECT_EQ(json["users"][0].at("deviceUIDs"), nlohmann::json::array({"usbmic"}));
}

TEST(TalvaneWorldRig, findsTheServerThroughPulseServerAndExitsWithTwoOnceItIsGone) {
    Rig rig; // points PULSE_SERVER of this process, and so of the tool, at the rig
    // With the server up the tool exits 0; once the server is stopped it must exit 2 and write
    // nothing to standard output, with its standard error discarded by the shell.
    EXPECT_EQ(world("--once").status, 0);
    rig.stopServer();
    const ToolRun gone = world("--once 2>/dev/null");
    EXPECT_EQ(gone.status, 2);
    EXPECT_TRUE(gone.lines.empty());
}

} // namespace
} // namespace talvane
