#include "capture/InputUsers.hpp"

#include "platform/process/ProcessInfo.hpp"
#include "tests/capture/HalFixture.hpp"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvane;
using namespace talvane::hal;

TEST(InputUsersNames, TakesTheOutermostBundleFromThePath) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/Applications/Duvu Voda.app/Contents/Frameworks/Audio Agent.app/Contents/MacOS/Audio Agent", "Duvu Voda"},
        {"/usr/bin/parecord", std::nullopt},
        {"/opt/Tools.APP/bin/tool", std::nullopt}, // the ending is matched exactly
        {"/opt/.app/bin/tool", ""},
        {"", std::nullopt},
        {"Call.app", "Call"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(InputUsers::bundleNameFromPath(path), name) << path;
}

TEST(InputUsersNames, FallsBackToTheShortNameThenToThePid) {
    const auto own = ProcessInfo::shortName(getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(InputUsers::processName(getpid()), *own);
    EXPECT_EQ(InputUsers::processName(-1), "pid -1");
}

TEST(InputUsersNames, RepairsAShortNameCutInsideACharacter) {
    // A child whose short name ends in the first two bytes of "€", as the kernel
    // leaves a 15-byte cut of a longer name.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "zoom caf\xC3\xA9 \xE2\x82");
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    const bool named = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    const auto raw = ProcessInfo::shortName(child);
    const std::string name = InputUsers::processName(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(named);
    ASSERT_EQ(raw, "zoom caf\xC3\xA9 \xE2\x82");
    EXPECT_EQ(name, "zoom caf\xC3\xA9 \xEF\xBF\xBD");
}

using InputUsersTest = talvane::testing::HalFixture;

TEST_F(InputUsersTest, ListsOnlyProcessesTakingInputWithTheirReadableDevices) {
    const auto mic = input("mic");
    const auto broken = input("broken");
    hw->failReads(broken, address(Selector::deviceUID), StatusCode::unspecified);
    hw->addProcess({.pid = -5, .bundleID = "com.example.idle", .runningInput = false, .inputDevices = {mic}});
    hw->addProcess({.pid = -6, .bundleID = "com.example.call", .runningInput = true, .inputDevices = {broken, mic}});
    hw->addProcess({.pid = -7, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {}});
    hw->addProcess({.pid = std::nullopt, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {mic}});
    const auto unreadable =
        hw->addProcess({.pid = -8, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {}});
    hw->failReads(unreadable, address(Selector::processIsRunningInput), StatusCode::unspecified);

    EXPECT_EQ(InputUsers::current(), (std::vector<InputUser>{
                                         {-6, "pid -6", {"mic"}, "com.example.call"},
                                         {-7, "pid -7", {}, std::nullopt},
                                         {-1, "pid -1", {"mic"}, std::nullopt},
                                     }));
}
