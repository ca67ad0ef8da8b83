// The rig from a shell (tests/rig/rig.sh) as its users run it: the same
// server and devices as the tests' rig, and nothing left running after stop.

#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <utility>

namespace talvane {
namespace {

using namespace std::chrono_literals;

// Runs a shell command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Whether a process runs; an ended one nobody reaped (the rig's parent is
// gone, and a container's init may reap nothing) has ended.
bool running(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    return false;
}

TEST(RigShell, startsTheTestsDevicesAndEndsAllAtStop) {
    char pattern[] = "/tmp/talvane-rig-shell-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string rig =
        "RIG_DIR=" + dir + " TALVANE_BUILD_DIR=" TALVANE_BINARY_DIR " " TALVANE_SOURCE_DIR "/tests/rig/rig.sh";
    const std::string pactl = "PULSE_SERVER=" + Rig::address(dir) + " pactl ";

    const auto [started, exports] = run(rig + " start 2>&1");
    ASSERT_EQ(started, 0) << exports;
    EXPECT_EQ(exports, "export PULSE_SERVER=" + Rig::address(dir) + " RIG_DIR=" + dir + "\n");
    std::string holder;
    std::ifstream(dir + "/server.pids") >> holder;
    ASSERT_TRUE(running(holder));
    // Should stop fail, the rig's own program still goes, and its servers with it.
    struct Cleanup {
        std::string dir, holder;
        ~Cleanup() {
            if (running(holder)) kill(std::stoi(holder), SIGKILL);
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{dir, holder};

    EXPECT_EQ(run(pactl + "get-default-source").second, "usbmic\n");
    EXPECT_EQ(run(pactl + "get-default-sink").second, "speakers\n");
    EXPECT_NE(run(pactl + "list sources").second.find("device.description = \"USB Microphone\""), std::string::npos);
    EXPECT_NE(run(pactl + "list sinks").second.find("Name: usbmicfeed"), std::string::npos);
    const auto [appStarted, app] = run(rig + " app FakeCall usbmic");
    EXPECT_EQ(appStarted, 0);
    EXPECT_TRUE(eventually(
        [&] {
            return run(pactl + "list source-outputs").second.find("application.name = \"FakeCall\"") !=
                   std::string::npos;
        },
        5s));

    EXPECT_EQ(run(rig + " stop").first, 0);
    EXPECT_FALSE(running(holder));
    EXPECT_FALSE(running(app.substr(0, app.find('\n'))));
    EXPECT_NE(run(pactl + "info 2>&1").first, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/pipewire-0")); // PipeWire's own daemon ended too
}

} // namespace
} // namespace talvane
