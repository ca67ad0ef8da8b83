/*
 * Checks how InputUsers names the processes that take audio input and how it lists them.
 * bundleNameFromPath picks the outermost ".app" component of an executable path. processName tries
 * a desktop entry, then the stream's name, then the kernel short name, and last "pid N". The
 * naming tests fork real children and wait until each child's executable path reads back as the
 * copied binary before asking for a name. The fixture test fills a fake HAL with processes and
 * failing property reads, then checks which ones current() reports.
 */
#include "capture/InputUsers.hpp"

#include "platform/process/ProcessInfo.hpp"
#include "tests/capture/HalFixture.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvane;
using namespace talvane::hal;
using talvane::testing::ScratchFolder;

namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
public:
    // Saves the current value, if there is one, before setenv replaces it; the third argument 1
    // makes setenv overwrite an existing value.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the saved value back, or removes the variable when none was set before, so the XDG
    // settings of one test do not reach later tests.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Copying is deleted so that only one object restores the variable; a copy would restore it
    // twice.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // The pointer is kept, not the string, so the name passed in must outlive the object; the uses
    // here pass string literals.
    const char* name_;
    // An empty optional means the variable was unset, which is kept apart from a variable set to
    // an empty string.
    std::optional<std::string> old_;
};

} // namespace

// The expected name is the outermost path component ending in ".app", with that ending removed. A
// nested agent inside a bundle yields the outer bundle. Upper-case ".APP" and an empty path give
// nullopt. A component that is only ".app" gives an empty name rather than nullopt, and a bare
// "Call.app" still counts.
TEST(InputUsersNames, TakesTheOutermostBundleFromThePath) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/Applications/Duvu Voda.app/Contents/Frameworks/Audio Agent.app/Contents/MacOS/Audio Agent", "Duvu Voda"},
        {"/usr/bin/parecord", std::nullopt},
        {"/opt/Tools.APP/bin/tool", std::nullopt}, // the ending is matched exactly
        {"/opt/.app/bin/tool", ""},
        {"", std::nullopt},
        {"Call.app", "Call"},
    };
    // The path is streamed into the failure message so a failing case can be told apart.
    for (const auto& [path, name] : cases) EXPECT_EQ(InputUsers::bundleNameFromPath(path), name) << path;
}

// A live pid is named by its kernel short name; no process has pid -1, so the text "pid -1" comes
// back.
TEST(InputUsersNames, FallsBackToTheShortNameThenToThePid) {
    const auto own = ProcessInfo::shortName(getpid());
    // The test stops here if the short name cannot be read, since the next line dereferences the
    // optional.
    ASSERT_TRUE(own);
    EXPECT_EQ(InputUsers::processName(getpid()), *own);
    EXPECT_EQ(InputUsers::processName(-1), "pid -1");
}

// A call application is named as the desktop names it: the entry that runs
// its executable, else what its audio streams call it, else its short name.
TEST(InputUsersNames, TheDesktopEntryNamesTheApplicationThenTheStreamThenTheShortName) {
    ScratchFolder dir;
    // Both executables are copies of /bin/sleep under different names, so they behave alike but
    // have different short names and executable paths.
    const std::string listed = dir / "video-caller", unlisted = dir / "stream-caller";
    for (const auto& copy : {listed, unlisted}) std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::create_directories(dir / "data/applications");
    // Only the listed copy gets a desktop entry. Its Exec line gives the full path followed by the
    // field code "%U", so the lookup has to match the executable alone.
    std::ofstream(dir / "data/applications/video-caller.desktop")
        << "[Desktop Entry]\nType=Application\nName=Video Caller\nExec=" << listed << " %U\n";
    // XDG_DATA_HOME points at the scratch data folder and XDG_DATA_DIRS at a folder that does not
    // exist, so entries installed on the machine cannot match.
    const ScopedEnvironment data("XDG_DATA_HOME", dir / "data");
    const ScopedEnvironment dirs("XDG_DATA_DIRS", dir / "none");

    // Each child execs the given copy with the argument "30", so it sleeps thirty seconds. If exec
    // fails, the child leaves through _exit(127), which skips the parent's exit handlers.
    const auto run = [](const std::string& path) {
        const pid_t child = fork();
        if (child == 0) {
            execl(path.c_str(), path.c_str(), "30", nullptr);
            _exit(127);
        }
        return child;
    };
    const pid_t a = run(listed), b = run(unlisted);
    // fork returns -1 on failure, so both pids must be positive.
    ASSERT_TRUE(a > 0 && b > 0);
    // The child's executable is ours to read once it has exec'd.
    for (int i = 0; i < 200 && ProcessInfo::executablePath(b) != unlisted; ++i) usleep(5000);
    for (int i = 0; i < 200 && ProcessInfo::executablePath(a) != listed; ++i) usleep(5000);
    // A stream name is passed, but the desktop entry is expected to win for the listed copy.
    const std::string byEntry = InputUsers::processName(a, "Stream Name");
    const std::string byStream = InputUsers::processName(b, "Stream Caller");
    // An empty stream name falls through to the short name, which is the copy's file name.
    const std::string byShortName = InputUsers::processName(b, "");
    // The children are killed and reaped before the EXPECTs, so a failing expectation leaves no
    // sleeper or zombie behind.
    for (const pid_t child : {a, b}) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(byEntry, "Video Caller");
    EXPECT_EQ(byStream, "Stream Caller");
    EXPECT_EQ(byShortName, "stream-caller");
}

TEST(InputUsersNames, RepairsAShortNameCutInsideACharacter) {
    // A child whose short name ends in the first two bytes of "€", as the kernel
    // leaves a 15-byte cut of a longer name.
    int ready[2];
    // The pipe lets the parent wait until the child has renamed itself before its name is read.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // PR_SET_NAME renames the calling thread, and in this single-threaded child that is the
        // process short name.
        prctl(PR_SET_NAME, "zoom caf\xC3\xA9 \xE2\x82");
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        // pause keeps the child alive until the parent sends SIGKILL.
        pause();
        _exit(0);
    }
    char byte = 0;
    // read blocks until the child's byte arrives; a short read or an error leaves named false.
    const bool named = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    const auto raw = ProcessInfo::shortName(child);
    const std::string name = InputUsers::processName(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The assertions come only after the child is reaped, so a failure does not leak it.
    ASSERT_TRUE(named);
    ASSERT_EQ(raw, "zoom caf\xC3\xA9 \xE2\x82");
    // The complete two-byte character is kept, and the two dangling bytes become one three-byte
    // sequence, the UTF-8 encoding of the replacement character.
    EXPECT_EQ(name, "zoom caf\xC3\xA9 \xEF\xBF\xBD");
}

using InputUsersTest = talvane::testing::HalFixture;

TEST_F(InputUsersTest, ListsOnlyProcessesTakingInputWithTheirReadableDevices) {
    const auto mic = input("mic");
    const auto broken = input("broken");
    // The UID read of "broken" fails, so that device is left out of any device list.
    hw->failReads(broken, address(Selector::deviceUID), StatusCode::unspecified);
    // pid -5 is not running input and is not listed.
    hw->addProcess({.pid = -5, .bundleID = "com.example.idle", .runningInput = false, .inputDevices = {mic}});
    // pid -6 keeps only "mic", because "broken" cannot be read. No real process has this pid, so
    // it is named "pid -6"; its bundle ID is reported but not used as the name.
    hw->addProcess({.pid = -6, .bundleID = "com.example.call", .runningInput = true, .inputDevices = {broken, mic}});
    // A process that takes input with no devices is still listed, with an empty list.
    hw->addProcess({.pid = -7, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {}});
    // A process whose pid is unknown is reported as -1.
    hw->addProcess({.pid = std::nullopt, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {mic}});
    const auto unreadable =
        hw->addProcess({.pid = -8, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {}});
    // pid -8 cannot have its running-input flag read, so it is left out.
    hw->failReads(unreadable, address(Selector::processIsRunningInput), StatusCode::unspecified);

    // The expected entries follow the order in which the processes were added.
    EXPECT_EQ(InputUsers::current(), (std::vector<InputUser>{
                                         {-6, "pid -6", {"mic"}, "com.example.call"},
                                         {-7, "pid -7", {}, std::nullopt},
                                         {-1, "pid -1", {"mic"}, std::nullopt},
                                     }));
}
