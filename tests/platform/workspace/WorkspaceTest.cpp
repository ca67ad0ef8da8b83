#include "platform/workspace/Workspace.hpp"

#include "tests/platform/audiofiles/MediaTools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace talvane;
using talvane::testing::ScratchFolder;

namespace {

void makeProgram(const std::string& path, const std::string& script, bool executable = true) {
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

bool waitForFile(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        if (std::ifstream(path).good()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Workspace, TheFirstInstalledSoundToolIsChosenWithItsArguments) {
    ScratchFolder first, second;
    const std::string path = "::" + first.path + ":" + second.path;
    EXPECT_EQ(Workspace::soundToolCommand(path), std::nullopt);

    // A file that cannot be run and a folder do not count as installed.
    makeProgram(first / "pavucontrol-qt", "", /*executable=*/false);
    ::mkdir((first / "systemsettings").c_str(), 0755);
    makeProgram(second / "pavucontrol", "");
    EXPECT_EQ(Workspace::soundToolCommand(path), (std::vector<std::string>{second / "pavucontrol", "--tab=4"}));

    // The desktop's own settings come before the stand-alone volume controls,
    // whichever folder they are in.
    makeProgram(second / "gnome-control-center", "");
    makeProgram(first / "systemsettings5", "");
    EXPECT_EQ(Workspace::soundToolCommand(path), (std::vector<std::string>{second / "gnome-control-center", "sound"}));

    EXPECT_EQ(Workspace::findOnPath("../bin/sh", "/usr"), std::nullopt);
}

TEST(Workspace, EachDesktopsMixerAndTheStandAloneControlsAreFound) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
    };
    for (const Case& c : {
             Case{"xfce4-mixer", {}},
             Case{"mate-volume-control", {"--page=input"}},
             Case{"pavucontrol-qt", {}},
             Case{"pwvucontrol", {}},
         }) {
        ScratchFolder dir;
        makeProgram(dir / c.program, "");
        std::vector<std::string> expected{dir / c.program};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(Workspace::soundToolCommand(dir.path), expected) << c.program;
    }
}

// Opening fails with a sentence the user can act on: what to install, or
// which program would not start.
TEST(Workspace, OpeningSoundSettingsSaysWhatToInstallOrWhatFailed) {
    ScratchFolder dir;
    EXPECT_EQ(Workspace::openSoundSettings(dir.path), std::string(Workspace::noSoundTool));
    EXPECT_NE(std::string(Workspace::noSoundTool).find("Install pavucontrol"), std::string::npos);
    // Installed, but its interpreter is missing: exec fails.
    std::ofstream(dir / "pwvucontrol") << "#!/nonexistent/interpreter\n";
    ::chmod((dir / "pwvucontrol").c_str(), 0755);
    EXPECT_EQ(Workspace::openSoundSettings(dir.path),
              std::optional<std::string>("pwvucontrol is installed but could not be started."));
    const std::string out = dir / "opened";
    makeProgram(dir / "pavucontrol", "touch '" + out + "'");
    EXPECT_EQ(Workspace::openSoundSettings(dir.path), std::nullopt);
    EXPECT_TRUE(waitForFile(out));
}

TEST(Workspace, LaunchRunsTheArgumentsAsGivenAndLeavesNoChild) {
    ScratchFolder dir;
    const std::string tool = dir / "tool";
    const std::string out = dir / "out";
    // A word with shell characters must reach the program as one argument.
    makeProgram(tool, "printf '%s|' \"$@\" > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"");
    ASSERT_TRUE(Workspace::launchDetached({tool, out, "a b; touch " + dir.path + "/pwned", "$HOME"}));
    ASSERT_TRUE(waitForFile(out));
    std::ifstream in(out);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, out + "|a b; touch " + dir.path + "/pwned|$HOME|");
    EXPECT_FALSE(std::ifstream(dir / "pwned").good());

    // The intermediate child was reaped and the tool belongs to init.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Workspace, LaunchFailsWhenTheProgramCannotRun) {
    ScratchFolder dir;
    makeProgram(dir / "plain", "", /*executable=*/false);
    EXPECT_FALSE(Workspace::launchDetached({dir / "plain"}));
    EXPECT_FALSE(Workspace::launchDetached({dir / "missing"}));
    EXPECT_FALSE(Workspace::launchDetached({}));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}
