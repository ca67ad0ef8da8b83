#include "capture/InputUsers.hpp"

#include "platform/process/ProcessInfo.hpp"
#include "tests/capture/HalFixture.hpp"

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
