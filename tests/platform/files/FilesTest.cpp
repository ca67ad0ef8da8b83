/*
 * Tests the file helpers. Files decides which paths are plain target files, moves files into the
 * home trash with a .trashinfo record, and finds the documents folder from user-dirs.dirs.
 * LineFile reads, appends to, replaces and updates line-based files under a lock. Each test works
 * in its own ScratchFolder and sets, then restores, the environment variables the code reads. The
 * two update tests watch /proc/locks to show that a concurrent append waits for an update and
 * lands in the file the update put in place.
 */
#include "platform/files/Files.hpp"

#include "platform/files/LineFile.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"
#include "tests/support/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace talvane {
namespace {

using testing::ScratchFolder;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only an existing absolute regular file whose extension is listed passes. A symlink to such a
// file, a fifo, a folder with the extension, a missing file, a relative name and the empty path
// all fail.
TEST(Files, OnlyAbsoluteRegularFilesWithTheirExtensionAreSafeTargets) {
    ScratchFolder dir;
    std::ofstream(dir / "take.caf") << "x";
    std::ofstream(dir / "take.txt") << "x";
    ::symlink((dir / "take.caf").c_str(), (dir / "link.caf").c_str());
    ::mkfifo((dir / "pipe.caf").c_str(), 0600);
    ::mkdir((dir / "folder.caf").c_str(), 0700);
    struct Case {
        std::string path;
        bool safe;
    };
    for (const Case& c : {Case{dir / "take.caf", true}, Case{dir / "take.txt", false}, Case{dir / "link.caf", false},
                          Case{dir / "pipe.caf", false}, Case{dir / "folder.caf", false},
                          Case{dir / "missing.caf", false}, Case{"take.caf", false}, Case{"", false}}) {
        // The second argument lists the allowed endings, so take.txt fails on its extension alone
        // even though it is a regular file.
        EXPECT_EQ(Files::isRegularFile(c.path, {".caf", ".m4a"}), c.safe) << c.path;
    }
}

// Points XDG_DATA_HOME into the scratch folder so that the home trash is created there, and puts
// the caller's value back after each test.
struct TrashFixture : ::testing::Test {
    ScratchFolder dir;
    std::string savedData;
    void SetUp() override {
        // An unset variable is remembered as empty, and TearDown then unsets it again.
        if (const char* d = std::getenv("XDG_DATA_HOME")) savedData = d;
        // The home trash on the scratch folder's own file system.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        if (savedData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
};

// Two files of one name are trashed in turn. The second keeps both by gaining ".2" before its
// extension, and the info Path is percent-encoded, with space as %20 and '#' as %23.
TEST_F(TrashFixture, MovesIntoTheHomeTrashWithItsInfoAndKeepsBothOfTwoEqualNames) {
    ::mkdir((dir / "rec").c_str(), 0755);
    const std::string first = dir / "rec/2025 Call - Mic #1.m4a";
    std::ofstream(first) << "first";
    ASSERT_EQ(Files::moveToTrash(first), std::nullopt);
    std::ofstream(first) << "second";
    ASSERT_EQ(Files::moveToTrash(first), std::nullopt);

    const std::string trash = Files::homeTrash();
    EXPECT_EQ(trash, dir / "data/Trash");
    EXPECT_EQ(contents(trash + "/files/2025 Call - Mic #1.m4a"), "first");
    EXPECT_EQ(contents(trash + "/files/2025 Call - Mic #1.2.m4a"), "second");
    const std::string info = contents(trash + "/info/2025 Call - Mic #1.m4a.trashinfo");
    // rfind with a start of 0 only matches at position 0, so this checks that the info text begins
    // with the header and the encoded original path.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir.path + "/rec/2025%20Call%20-%20Mic%20%231.m4a\nDeletionDate=", 0),
              0u)
        << info;
    // "DeletionDate=" is 13 characters, then comes a 19-character YYYY-MM-DDTHH:MM:SS stamp and
    // one newline, so any zone suffix would make the size differ.
    EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << "a local time without zone: " << info;
    // The source path is gone after the second move.
    EXPECT_EQ(::access(first.c_str(), F_OK), -1);
}

// moveToTrash gives nullopt on success and an error message otherwise; the missing file reports
// the system's error text.
TEST_F(TrashFixture, AFileThatCannotBeMovedLeavesNoInfoBehind) {
    EXPECT_EQ(Files::moveToTrash(dir / "missing.m4a"), std::optional<std::string>("No such file or directory"));
    EXPECT_EQ(Files::moveToTrash("relative.m4a"), std::optional<std::string>("The path is not absolute."));
    // A trash whose "files" folder is taken by a plain file cannot take anything.
    ::mkdir((dir / "data").c_str(), 0755);
    ::mkdir((dir / "data/Trash").c_str(), 0700);
    // With a plain file standing where the "files" folder should be, the move must fail, the
    // source must keep its bytes, and no info folder may be left behind.
    std::ofstream(dir / "data/Trash/files") << "in the way";
    std::ofstream(dir / "keep.caf") << "audio";
    EXPECT_TRUE(Files::moveToTrash(dir / "keep.caf"));
    EXPECT_EQ(contents(dir / "keep.caf"), "audio");
    EXPECT_EQ(::access((dir / "data/Trash/info").c_str(), F_OK), -1);
}

// With no entry the default is $HOME/Documents. $HOME is expanded, and a trailing slash is
// dropped. A value that is only "$HOME/" or is unquoted also falls back to the default.
TEST(Files, TheDocumentsFolderComesFromTheUserDirsFile) {
    ScratchFolder dir;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = config ? config : "";
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::mkdir((dir / "config").c_str(), 0700);
    struct Case {
        std::string file;
        std::string documents;
    };
    for (const Case& c : {Case{"", dir / "home/Documents"},
                          Case{"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", dir / "home/Dokumente"},
                          Case{"XDG_DOCUMENTS_DIR=\"/srv/papers/\"\n", "/srv/papers"},
                          Case{"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", dir / "home/Documents"},
                          Case{"XDG_DOCUMENTS_DIR=relative\n", dir / "home/Documents"}}) {
        // Each case overwrites the one user-dirs.dirs file, so no case sees an earlier entry.
        std::ofstream(dir / "config/user-dirs.dirs") << c.file;
        EXPECT_EQ(Files::documentsFolder(), c.documents) << c.file;
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

// append creates the missing folders a/b. A file ending in a partial line gets a newline before
// the new line, while a file ending in a whole line gets none.
TEST(LineFile, AppendStartsANewLineAfterAPartialOneAndCreatesWhatIsMissing) {
    ScratchFolder dir;
    const std::string log = dir / "a/b/history.jsonl";
    ASSERT_EQ(LineFile::append(log, "{\"one\":1}\n"), std::nullopt);
    ASSERT_EQ(LineFile::append(log, "{\"two\":2}\n"), std::nullopt);
    EXPECT_EQ(contents(log), "{\"one\":1}\n{\"two\":2}\n") << "no blank line after a whole one";
    // Leaves a line without its newline, as a torn earlier write would.
    std::ofstream(log, std::ios::app) << "{\"broken\":";
    ASSERT_EQ(LineFile::append(log, "{\"three\":3}\n"), std::nullopt);
    EXPECT_EQ(contents(log), "{\"one\":1}\n{\"two\":2}\n{\"broken\":\n{\"three\":3}\n");
}

TEST(LineFile, AnAppendThatRunsOutOfRoomLeavesTheFileAsItWas) {
    ScratchFolder dir;
    const std::string log = dir / "history.jsonl";
    const std::string before = "{\"one\":1}\n{\"cut\":";
    std::ofstream(log) << before;
    {
        // Room for a few bytes more, not for the whole line.
        test::FileSizeLimit full(before.size() + 8);
        // The failed append must leave the exact old bytes, partial line included.
        EXPECT_TRUE(LineFile::append(log, "{\"two\":\"" + std::string(100, 'x') + "\"}\n"));
        EXPECT_EQ(contents(log), before);
        full.lift();
        ASSERT_EQ(LineFile::append(log, "{\"two\":2}\n"), std::nullopt);
    }
    // The old partial line is closed with a newline before the new line is written.
    EXPECT_EQ(contents(log), before + "\n{\"two\":2}\n");
}

TEST(LineFile, ReplaceSwapsTheWholeFileAndLeavesNoTemporary) {
    ScratchFolder dir;
    const std::string log = dir / "history.jsonl";
    std::ofstream(log) << "old\nold\n";
    ASSERT_EQ(LineFile::replace(log, "new\n"), std::nullopt);
    EXPECT_EQ(contents(log), "new\n");
    // The folder holds only the log, so whatever replace writes through is gone once it returns.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"history.jsonl"});
}

TEST(LineFile, AReadOnlyFileIsNeverChangedAndAFifoIsNotWaitedFor) {
    ScratchFolder dir;
    const std::string log = dir / "history.jsonl";
    std::ofstream(log) << "kept\n";
    ::chmod(log.c_str(), 0444);
    // With mode 0444, writable is false, and append and replace both report errors while the
    // content and folder stay as they were.
    EXPECT_FALSE(LineFile::writable(log));
    EXPECT_TRUE(LineFile::append(log, "more\n"));
    EXPECT_TRUE(LineFile::replace(log, "other\n"));
    EXPECT_EQ(contents(log), "kept\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"history.jsonl"});
    const auto read = LineFile::read(log);
    EXPECT_EQ(read.data, "kept\n");

    ::mkfifo((dir / "fifo").c_str(), 0600);
    // Reading a fifo returns at once as existing but unreadable, instead of blocking for a writer.
    const auto fifo = LineFile::read(dir / "fifo");
    EXPECT_TRUE(fifo.exists);
    EXPECT_FALSE(fifo.readable);
    EXPECT_TRUE(LineFile::append(dir / "fifo", "x\n"));

    const auto missing = LineFile::read(dir / "none");
    EXPECT_FALSE(missing.exists);
    // A missing file still counts as readable: nothing failed, there was just nothing there.
    EXPECT_TRUE(missing.readable);
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// Whether some writer waits for the lock of the file now (a "->" line of
// /proc/locks names its inode).
bool someoneWaitsFor(const std::string& path) {
    struct stat st {};
    // A path that cannot be stat-ed has no waiter to report.
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    // /proc/locks gives the file as major:minor:inode, so the leading colon and trailing space
    // stop inode 12 from matching 123 or 412.
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        // A "->" line is a lock request that is blocked behind a held lock.
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
}

// Two writers on one file: an append that comes while an update holds what it
// read waits for the update, and then lands in the file the update put in
// place, not in the one it replaced.
TEST(LineFile, AnAppendDuringAnUpdateWaitsAndLandsInTheNewFile) {
    ScratchFolder dir;
    const std::string log = dir / "history.jsonl";
    std::ofstream(log) << "a\na\nb\n";
    std::thread other;
    std::atomic<bool> appended = false;
    int reads = 0;
    // update passes what it read to the callback, which runs while the update holds the file's
    // lock; a returned string becomes the new content.
    const auto error = LineFile::update(log, [&](const LineFile::Read& read) -> std::optional<std::string> {
        ++reads;
        EXPECT_EQ(read.data, "a\na\nb\n");
        // The append starts inside the callback, so it arrives while the update holds the lock.
        other = std::thread([&] {
            EXPECT_EQ(LineFile::append(log, "c\n"), std::nullopt);
            appended = true;
        });
        // The other writer either gets through (nothing keeps it out) or waits for the lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls each millisecond until the append finishes, shows up as a blocked waiter, or 30
        // seconds pass; only a finished append fails the check below.
        while (!appended && !someoneWaitsFor(log) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(appended) << "the append went through while the update held the file";
        // The replacement drops the duplicate "a"; the waiting append must then add "c" to this
        // new file.
        return std::string("a\nb\n");
    });
    // Joined only after update returns, since the append can finish only once the lock is
    // released.
    other.join();
    EXPECT_EQ(error, std::nullopt);
    // The callback runs exactly once, even with a writer waiting.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(contents(log), "a\nb\nc\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"history.jsonl"});
}

TEST(LineFile, AnUpdateMakesAMissingFileOnlyWithSomethingToWriteAndAnAppendCanBeSkipped) {
    ScratchFolder dir;
    const std::string log = dir / "a/list.jsonl";
    std::vector<LineFile::Read> seen;
    // Returning nullopt means nothing to write, so the missing file is not created, though the
    // callback still sees exists as false.
    EXPECT_EQ(LineFile::update(log,
                               [&](const LineFile::Read& read) -> std::optional<std::string> {
                                   seen.push_back(read);
                                   return std::nullopt;
                               }),
              std::nullopt);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].exists);
    EXPECT_EQ(::access(log.c_str(), F_OK), -1) << "nothing to write: not made";
    // read.data of the still-missing file is empty, so the new content is just "one\n".
    EXPECT_EQ(LineFile::update(
                  log, [](const LineFile::Read& read) -> std::optional<std::string> { return read.data + "one\n"; }),
              std::nullopt);
    EXPECT_EQ(contents(log), "one\n");

    // The third argument of append is checked against the current content; when it returns true
    // the append is skipped, so "two" is added once.
    const auto listed = [](const std::string& current) { return current.find("two\n") != std::string::npos; };
    ASSERT_EQ(LineFile::append(log, "two\n", listed), std::nullopt);
    ASSERT_EQ(LineFile::append(log, "two\n", listed), std::nullopt);
    EXPECT_EQ(contents(log), "one\ntwo\n");

    // A file that cannot be read is never replaced.
    ::mkfifo((dir / "pipe").c_str(), 0600);
    // The callback sees exists && !readable. Even though it returns content, no error is reported
    // and the fifo is left in place.
    bool unreadable = false;
    EXPECT_EQ(LineFile::update(dir / "pipe",
                               [&](const LineFile::Read& read) -> std::optional<std::string> {
                                   unreadable = read.exists && !read.readable;
                                   return std::string("x\n");
                               }),
              std::nullopt);
    EXPECT_TRUE(unreadable);
    struct stat st {};
    // lstat proves that the path is still the fifo itself and was not swapped for a regular file.
    ASSERT_EQ(::lstat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
} // namespace talvane
