/*
 * Checks LoginItem, which writes, reads and removes an autostart desktop entry under
 * XDG_CONFIG_HOME and quotes commands for its Exec key. The fixture points XDG_CONFIG_HOME at a
 * scratch folder before each test and restores it afterwards, so filePath and every read and write
 * land in that folder. enable and disable return an optional error, and an empty optional means
 * success. The last test runs the written entry with gio launch and compares the arguments the
 * shell received with those given to enable.
 */
#include "platform/loginitem/LoginItem.hpp"

#include "platform/files/LineFile.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace talvane {
namespace {

using testing::ScratchFolder;

// Gives each test a private config folder by redirecting XDG_CONFIG_HOME, which filePath is
// derived from.
struct LoginItemFixture : ::testing::Test {
    ScratchFolder dir;
    std::string savedConfig;
    void SetUp() override {
        // Only a set variable is saved; a set but empty one is restored as unset.
        if (const char* c = std::getenv("XDG_CONFIG_HOME")) savedConfig = c;
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        if (savedConfig.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    }
    // Writes raw text to the entry path. An ASSERT here returns only from this helper, not from
    // the test.
    void writeEntry(const std::string& text) const {
        ASSERT_FALSE(LineFile::replace(LoginItem::filePath(), text).has_value());
    }
};

TEST_F(LoginItemFixture, EnablingWritesOurAutostartEntryAndDisablingRemovesIt) {
    // The entry sits in the autostart subfolder of the redirected config folder.
    EXPECT_EQ(LoginItem::filePath(), dir / "config/autostart/org.talvane.Talvane.desktop");
    // Nothing has been created yet, not even the autostart folder.
    EXPECT_FALSE(LoginItem::enabled());
    // Removing an entry that is not there is no failure.
    EXPECT_FALSE(LoginItem::disable().has_value());

    // Enabling creates the missing folders along with the entry.
    ASSERT_FALSE(LoginItem::enable({"/opt/talvane/talvane"}).has_value());
    EXPECT_TRUE(LoginItem::enabled());
    const auto file = LineFile::read(LoginItem::filePath());
    // Each key is searched with its surrounding newlines so that it must stand on its own line.
    EXPECT_NE(file.data.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(file.data.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(file.data.find("\nExec=/opt/talvane/talvane\n"), std::string::npos);

    // Enabling again replaces the entry, including one a desktop had hidden.
    writeEntry("[Desktop Entry]\nType=Application\nExec=old\nHidden=true\n");
    // The file exists, but Hidden=true alone makes the entry count as off.
    EXPECT_FALSE(LoginItem::enabled());
    ASSERT_FALSE(LoginItem::enable({"/opt/talvane/talvane"}).has_value());
    EXPECT_TRUE(LoginItem::enabled());
    // The same for an entry switched off GNOME's way: turning it on clears the key.
    writeEntry("[Desktop Entry]\nType=Application\nExec=old\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(LoginItem::enabled());
    ASSERT_FALSE(LoginItem::enable({"/opt/talvane/talvane"}).has_value());
    EXPECT_TRUE(LoginItem::enabled());
    EXPECT_EQ(LineFile::read(LoginItem::filePath()).data.find("X-GNOME-Autostart-enabled"), std::string::npos);

    EXPECT_FALSE(LoginItem::disable().has_value());
    EXPECT_FALSE(LoginItem::enabled());
    struct stat info {};
    // A failing stat shows that the file is gone, not merely emptied.
    EXPECT_NE(::stat(LoginItem::filePath().c_str(), &info), 0);
}

TEST_F(LoginItemFixture, HiddenOrGnomeAutostartDisabledInTheMainGroupSwitchesTheEntryOff) {
    struct Case {
        std::string entry;
        bool enabled;
    };
    // Only keys inside the [Desktop Entry] group count. Comments and other groups are ignored,
    // spaces around '=' and CRLF line ends are accepted, and an empty file counts as on.
    for (const Case& c : {
             Case{"[Desktop Entry]\nExec=x\n", true},
             Case{"[Desktop Entry]\nExec=x\nHidden=true\n", false},
             Case{"[Desktop Entry]\r\nHidden = true\r\n", false},
             Case{"[Desktop Entry]\nHidden=false\n", true},
             Case{"# Hidden=true\n[Desktop Entry]\nExec=x\n", true},
             Case{"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
             Case{"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
             Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\r\n", false},
             Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
             Case{"[Desktop Entry]\nExec=x\n[Desktop Action a]\nX-GNOME-Autostart-enabled=false\n", true},
             Case{"", true},
         }) {
        // Each case overwrites the same file, so no case sees an earlier one.
        writeEntry(c.entry);
        EXPECT_EQ(LoginItem::enabled(), c.enabled) << c.entry;
    }
}

TEST_F(LoginItemFixture, AFailedWriteOrRemovalIsReported) {
    // An empty command is refused, and no entry is left behind.
    EXPECT_TRUE(LoginItem::enable({}).has_value());
    EXPECT_FALSE(LoginItem::enabled());
    // A folder where the entry should be cannot be replaced by a file.
    ASSERT_EQ(::mkdir((dir / "config").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "config/autostart").c_str(), 0700), 0);
    // A directory now sits at the entry's path, so writing a file there fails.
    ASSERT_EQ(::mkdir(LoginItem::filePath().c_str(), 0700), 0);
    EXPECT_TRUE(LoginItem::enable({"/opt/talvane/talvane"}).has_value());
    // Removal fails too, because the path is a directory rather than a file.
    EXPECT_TRUE(LoginItem::disable().has_value());
}

TEST(LoginItemExec, QuotesEveryArgumentThatNeedsItAndDoublesPercentSigns) {
    struct Case {
        std::vector<std::string> command;
        std::string exec;
    };
    for (const Case& c : {
             Case{{"/usr/bin/talvane"}, "/usr/bin/talvane"},
             Case{{"/usr/bin/talvane", "--panel"}, "/usr/bin/talvane --panel"},
             Case{{"/home/a b/talvane"}, "\"/home/a b/talvane\""},
             Case{{"/t", ""}, "/t \"\""},
             Case{{"/t", "100%"}, "/t 100%%"},
             Case{{"/t", "%f"}, "/t %%f"},
             Case{{"/t", "a\"b"}, "/t \"a\\\"b\""},
             Case{{"/t", "$HOME"}, "/t \"\\$HOME\""},
             Case{{"/t", "`x`"}, "/t \"\\`x\\`\""},
             Case{{"/t", "a\\b"}, "/t \"a\\\\b\""},
             Case{{"/t", "it's"}, "/t \"it's\""},
             Case{{"/t", "a;b|c&d"}, "/t \"a;b|c&d\""},
             Case{{"/t", "~", "*?#()<>"}, "/t \"~\" \"*?#()<>\""},
         }) {
        // The failure message shows the last argument, which is the one each case varies.
        EXPECT_EQ(LoginItem::execValue(c.command), c.exec) << c.command.back();
    }
}

// The launcher GNOME and other GLib desktops use reads our entry back into
// the same arguments, however odd they are.
TEST_F(LoginItemFixture, ADesktopLauncherRunsTheCommandWithExactlyItsArguments) {
    // The shell writes what it received here, so the test can read it back.
    const std::string out = dir / "args.txt";
    const std::vector<std::string> arguments{"a b",  "$HOME",     "back\\slash", "q\"uote", "100%", "%f",
                                             "it's", "tab\there", "new\nline",   "",        "`id`", "~"};
    // sh gets the output path as $0 and the arguments as $@. It writes to a .part file and then
    // renames it, so the poll below never reads a half-written file.
    std::vector<std::string> command{"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"",
                                     out};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_FALSE(LoginItem::enable(command).has_value());
    // gio must be on the PATH; it launches the entry and returns before the command finishes.
    ASSERT_EQ(std::system(("gio launch '" + LoginItem::filePath() + "' >/dev/null 2>&1").c_str()), 0);

    std::string expected;
    for (const auto& a : arguments) expected += a + "|";
    // The launch is asynchronous, so the file is polled every 10 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    LineFile::Read written;
    while (!(written = LineFile::read(out)).exists && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Every argument is followed by '|', so an empty argument still shows up as a lone '|'.
    EXPECT_EQ(written.data, expected);
}

} // namespace
} // namespace talvane
