// Runs the talvane-views tool as a program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

const std::string tool = TALVANE_BINARY_DIR "/tools/talvane-views";

struct ToolRun {
    int status = -1;
    std::string out;
};

// `environment` is put before the program, as a shell reads it.
ToolRun run(const std::string& args, const std::string& environment = "") {
    ToolRun r;
    FILE* p = popen((environment + " " + tool + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Width and height from a PNG's header chunk.
std::pair<unsigned, unsigned> pngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (!in || head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return {0, 0};
    const auto be = [&](int at) {
        return (unsigned{head[at]} << 24) | (unsigned{head[at + 1]} << 16) | (unsigned{head[at + 2]} << 8) |
               unsigned{head[at + 3]};
    };
    return {be(16), be(20)};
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

TEST(TalvaneViews, SheetWritesEveryImageInBothAppearances) {
    char pattern[] = "/tmp/talvane-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const ToolRun r = run("sheet " + dir.string());
    EXPECT_EQ(r.status, 0);
    std::set<std::string> printed;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        printed.insert(r.out.substr(at, end - at));
    for (const char* name : {"symbols", "parts", "checks", "fixes"})
        for (const char* look : {"light", "dark"}) {
            const fs::path png = dir / (std::string(name) + "-" + look + ".png");
            EXPECT_TRUE(printed.contains(png.string())) << png;
            const auto [w, h] = pngSize(png);
            // At scale 2, at least the 48 points of ground around a view.
            EXPECT_GT(w, 96u) << png;
            EXPECT_GT(h, 96u) << png;
        }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 8);
    fs::remove_all(dir);

    // A folder that is not there is an error, never a printed path.
    const ToolRun missing = run("sheet " + (dir / "absent").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

TEST(TalvaneViews, EnvPrintsTheLookItRead) {
    const ToolRun r = run("--env", "TALVANE_APPEARANCE=dark TALVANE_REDUCE_MOTION=1");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(nlohmann::json::parse(r.out), (nlohmann::json{{"appearance", "dark"}, {"reduceMotion", true}}));
}

} // namespace
