#include "platform/files/Files.hpp"

#include "platform/files/LineFile.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"
#include "tests/support/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {
namespace {

using testing::ScratchFolder;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
        EXPECT_EQ(Files::isRegularFile(c.path, {".caf", ".m4a"}), c.safe) << c.path;
    }
}

struct TrashFixture : ::testing::Test {
    ScratchFolder dir;
    std::string savedData;
    void SetUp() override {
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
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir.path + "/rec/2025%20Call%20-%20Mic%20%231.m4a\nDeletionDate=", 0),
              0u)
        << info;
    EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << "a local time without zone: " << info;
    EXPECT_EQ(::access(first.c_str(), F_OK), -1);
}

TEST_F(TrashFixture, AFileThatCannotBeMovedLeavesNoInfoBehind) {
    EXPECT_EQ(Files::moveToTrash(dir / "missing.m4a"), std::optional<std::string>("No such file or directory"));
    EXPECT_EQ(Files::moveToTrash("relative.m4a"), std::optional<std::string>("The path is not absolute."));
    // A trash whose "files" folder is taken by a plain file cannot take anything.
    ::mkdir((dir / "data").c_str(), 0755);
    ::mkdir((dir / "data/Trash").c_str(), 0700);
    std::ofstream(dir / "data/Trash/files") << "in the way";
    std::ofstream(dir / "keep.caf") << "audio";
    EXPECT_TRUE(Files::moveToTrash(dir / "keep.caf"));
    EXPECT_EQ(contents(dir / "keep.caf"), "audio");
    EXPECT_EQ(::access((dir / "data/Trash/info").c_str(), F_OK), -1);
}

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
        std::ofstream(dir / "config/user-dirs.dirs") << c.file;
        EXPECT_EQ(Files::documentsFolder(), c.documents) << c.file;
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

TEST(LineFile, AppendStartsANewLineAfterAPartialOneAndCreatesWhatIsMissing) {
    ScratchFolder dir;
    const std::string log = dir / "a/b/history.jsonl";
    ASSERT_EQ(LineFile::append(log, "{\"one\":1}\n"), std::nullopt);
    ASSERT_EQ(LineFile::append(log, "{\"two\":2}\n"), std::nullopt);
    EXPECT_EQ(contents(log), "{\"one\":1}\n{\"two\":2}\n") << "no blank line after a whole one";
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
        EXPECT_TRUE(LineFile::append(log, "{\"two\":\"" + std::string(100, 'x') + "\"}\n"));
        EXPECT_EQ(contents(log), before);
        full.lift();
        ASSERT_EQ(LineFile::append(log, "{\"two\":2}\n"), std::nullopt);
    }
    EXPECT_EQ(contents(log), before + "\n{\"two\":2}\n");
}

TEST(LineFile, ReplaceSwapsTheWholeFileAndLeavesNoTemporary) {
    ScratchFolder dir;
    const std::string log = dir / "history.jsonl";
    std::ofstream(log) << "old\nold\n";
    ASSERT_EQ(LineFile::replace(log, "new\n"), std::nullopt);
    EXPECT_EQ(contents(log), "new\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"history.jsonl"});
}

TEST(LineFile, AReadOnlyFileIsNeverChangedAndAFifoIsNotWaitedFor) {
    ScratchFolder dir;
    const std::string log = dir / "history.jsonl";
    std::ofstream(log) << "kept\n";
    ::chmod(log.c_str(), 0444);
    EXPECT_FALSE(LineFile::writable(log));
    EXPECT_TRUE(LineFile::append(log, "more\n"));
    EXPECT_TRUE(LineFile::replace(log, "other\n"));
    EXPECT_EQ(contents(log), "kept\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"history.jsonl"});
    const auto read = LineFile::read(log);
    EXPECT_EQ(read.data, "kept\n");

    ::mkfifo((dir / "fifo").c_str(), 0600);
    const auto fifo = LineFile::read(dir / "fifo");
    EXPECT_TRUE(fifo.exists);
    EXPECT_FALSE(fifo.readable);
    EXPECT_TRUE(LineFile::append(dir / "fifo", "x\n"));

    const auto missing = LineFile::read(dir / "none");
    EXPECT_FALSE(missing.exists);
    EXPECT_TRUE(missing.readable);
}

} // namespace
} // namespace talvane
