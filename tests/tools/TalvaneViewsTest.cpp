// Runs the talvane-views tool as a program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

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
    for (const char* name : {"symbols", "parts", "checks", "fixes", "meter", "ring", "timeline"})
        for (const char* look : {"light", "dark"}) {
            const fs::path png = dir / (std::string(name) + "-" + look + ".png");
            EXPECT_TRUE(printed.contains(png.string())) << png;
            const auto [w, h] = pngSize(png);
            // At scale 2, at least the 48 points of ground around a view.
            EXPECT_GT(w, 96u) << png;
            EXPECT_GT(h, 96u) << png;
        }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 14);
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

// The scripted fader session: a drag sends at once, then at most every 50 ms,
// and always at the release; wheel notches are sent at once; a touchpad
// scroll is thinned the same way and sent again at its end.
TEST(TalvaneViews, FaderPrintsTheValuesSentToTheModel) {
    const ToolRun r = run("fader");
    ASSERT_EQ(r.status, 0);
    std::vector<std::pair<std::string, double>> sent;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line);
        sent.emplace_back(json.at("after").get<std::string>(), json.at("set").get<double>());
    }
    const std::vector<std::pair<std::string, double>> expected = {
        {"press at y 6", 1.0},
        {"drag to y 51", 0.634},
        {"drag to y 96", 0.268},
        {"release at y 200", 0.0},
        {"wheel notch up", 0.05},
        {"two wheel notches up", 0.15},
        {"touchpad begins, 10 px up", 0.2},
        {"touchpad 20 px up", 0.5},
        {"touchpad ends", 0.5},
    };
    ASSERT_EQ(sent.size(), expected.size()) << r.out;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, expected[i].first);
        EXPECT_NEAR(sent[i].second, expected[i].second, 0.001) << sent[i].first;
    }
}

TEST(TalvaneViews, MicControlsWritesEachFormInBothAppearances) {
    char pattern[] = "/tmp/talvane-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const ToolRun r = run("mic-controls " + folder.string());
    EXPECT_EQ(r.status, 0);
    for (const char* form : {"listening", "muted", "no-controls"}) {
        for (const char* look : {"light", "dark"}) {
            const fs::path png = folder / (std::string("mic-controls-") + form + "-" + look + ".png");
            EXPECT_NE(r.out.find(png.string()), std::string::npos) << png;
            EXPECT_GT(pngSize(png).first, 0u) << png;
        }
    }
    fs::remove_all(folder);
    EXPECT_NE(run("mic-controls " + folder.string()).status, 0); // no such folder
}

// The whole panel, 560 wide, as tall as each state's sections: listening to a
// call shows the live pictures under the mic card, so it stands taller than idle.
TEST(TalvaneViews, PanelWritesEachStateInBothAppearances) {
    char pattern[] = "/tmp/talvane-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const ToolRun r = run("panel " + folder.string());
    EXPECT_EQ(r.status, 0);
    for (const char* state : {"idle", "listening", "checked", "picker"}) {
        for (const char* look : {"light", "dark"}) {
            const fs::path png = folder / (std::string("panel-") + state + "-" + look + ".png");
            EXPECT_NE(r.out.find(png.string()), std::string::npos) << png;
            EXPECT_EQ(pngSize(png).first, 2u * (560 + 48)) << png;
        }
    }
    EXPECT_GT(pngSize(folder / "panel-listening-light.png").second, pngSize(folder / "panel-idle-light.png").second);
    fs::remove_all(folder);
    EXPECT_NE(run("panel " + folder.string()).status, 0); // no such folder
}

// Every source of the card's lines and every form of the card, both looks, at
// the panel's card width; the take adds its player under the lines.
TEST(TalvaneViews, MicCardWritesEachRuleAndFormInBothAppearances) {
    char pattern[] = "/tmp/talvane-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const ToolRun r = run("mic-card " + folder.string());
    EXPECT_EQ(r.status, 0);
    std::map<std::string, unsigned> heights;
    for (const char* form : {"measuring", "checked", "checked-with-take", "live", "last-call", "stale", "stored",
                             "stored-muted", "not-checked", "no-controls"}) {
        for (const char* look : {"light", "dark"}) {
            const std::string name = std::string("mic-card-") + form + "-" + look;
            const fs::path png = folder / (name + ".png");
            EXPECT_NE(r.out.find(png.string()), std::string::npos) << png;
            const auto [width, height] = pngSize(png);
            EXPECT_EQ(width, (520u + 48u) * 2u) << png;
            heights[name] = height;
        }
    }
    EXPECT_GT(heights["mic-card-checked-with-take-light"], heights["mic-card-checked-light"]);
    fs::remove_all(folder);
    EXPECT_NE(run("mic-card " + folder.string()).status, 0); // no such folder
}
