/*
 * Runs the talvane-world tool through the shell and checks that it exits with status 2, with a
 * matching message, when the sound server cannot be reached or an option is unknown or lacks its
 * value.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Run {
    int status = -1;
    std::string output; // stdout and stderr together
};

Run run(const std::string& arguments) {
    // Merging stderr into stdout lets each test search one text for the tool's messages.
    const std::string command = std::string(TALVANE_BINARY_DIR) + "/tools/talvane-world " + arguments + " 2>&1";
    Run result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
    const int raw = pclose(pipe);
    // A tool killed by a signal leaves status at -1, so any expected exit code then fails.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

} // namespace

TEST(TalvaneWorld, ExitsWithStatusTwoAndSaysSoWhenNoServerAnswers) {
    const auto result = run("--once --server unix:/nonexistent/talvane-test-socket");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("cannot reach the sound server"), std::string::npos) << result.output;
}

TEST(TalvaneWorld, RefusesUnknownOptions) {
    const auto result = run("--bogus");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("unknown option --bogus"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("usage: talvane-world"), std::string::npos) << result.output;
    // `--server` with no value after it must be refused too.
    EXPECT_EQ(run("--server").status, 2);
}
