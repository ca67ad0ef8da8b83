// Runs the talvane-views tool as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

const std::string tool = TALVANE_BINARY_DIR "/tools/talvane-views";

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run(const std::string& args) {
    ToolRun r;
    FILE* p = popen((tool + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The streamed and the whole picture agree on this machine, and the line says
// so the same way on every run; nothing is left in the folder.
TEST(TalvaneViews, StreamCheckPassesAndPrintsItsLine) {
    char pattern[] = "/tmp/talvane-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const ToolRun first = run("stream-check " + dir.string());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out.rfind("stream self-check: 360 columns painted as they came and at once: ", 0), 0u) << first.out;
    EXPECT_NE(first.out.find(" bytes differ, by at most "), std::string::npos);
    EXPECT_EQ(run("stream-check " + dir.string()).out, first.out);
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);

    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("no-such-command").status, 2);
}

} // namespace
