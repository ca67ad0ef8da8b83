// The real program with a report it cannot write: it says so on standard
// error, naming the file and the reason, and ends with a failure status. No
// sound server is needed: the program is pointed at one that is not there.
#include "tests/rig/Program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvane {
namespace {

using rig::Program;
using rig::readFile;

// Points this process's standard error at a file while it lives: a program
// started meanwhile keeps the file as its standard error.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::string& path) {
        saved_ = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    int saved_ = -1;
};

class TalvaneReportErrorsRig : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/talvane-report-errors-XXXXXX";
        dir = mkdtemp(name);
        std::filesystem::create_directories(dir + "/runtime");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A headless report run on nobody's desktop, its standard error kept in
    // a file of the test's own.
    std::unique_ptr<Program> run(const std::string& report, double exitAfter) {
        const std::vector<std::string> arguments = {
            "--report", report, "--no-panel", "--recordings", dir + "/rec", "--exit-after", std::to_string(exitAfter)};
        const std::vector<std::string> environment = {"DISPLAY",
                                                      "WAYLAND_DISPLAY",
                                                      "QT_QPA_PLATFORM=offscreen",
                                                      "HOME=" + dir,
                                                      "XDG_DATA_HOME=" + dir + "/data",
                                                      "XDG_RUNTIME_DIR=" + dir + "/runtime",
                                                      "PULSE_SERVER=unix:" + dir + "/nopulse",
                                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/nobus"};
        const StandardErrorToFile redirect(stderrPath());
        return std::make_unique<Program>(dir + "/config", arguments, environment);
    }
    std::string stderrPath() const { return dir + "/stderr"; }
    std::string standardError() const { return readFile(stderrPath()); }

    std::string dir;
};

TEST_F(TalvaneReportErrorsRig, AReportThatCannotBeOpenedEndsTheRunBeforeItListens) {
    struct Case {
        std::string report;
        std::string reason;
    };
    const Case cases[] = {
        {dir + "/nodir/x/r.jsonl", "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const auto& c : cases) {
        // A run of a minute that ends at once: it never got to listening.
        const auto program = run(c.report, 60);
        ASSERT_TRUE(program->running());
        const int status = program->wait(std::chrono::seconds(30));
        EXPECT_NE(status, 0) << c.report;
        EXPECT_NE(status, -1) << c.report << ": it did not end by itself";
        EXPECT_NE(standardError().find("talvane: cannot open the report " + c.report + ": " + c.reason),
                  std::string::npos)
            << standardError();
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/nodir"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/rec")) << "nothing of the run started";
}

TEST_F(TalvaneReportErrorsRig, WritesThatFailOnTheWayAreReportedWhenTheRunEnds) {
    auto program = run("/dev/full", 1);
    ASSERT_TRUE(program->running());
    EXPECT_EQ(program->wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(standardError().find("talvane: cannot write the report /dev/full: No space left on device"),
              std::string::npos)
        << standardError();

    // The same run with a report it can write ends well and says nothing of it.
    const std::string report = dir + "/report.jsonl";
    program = run(report, 1);
    ASSERT_TRUE(program->running());
    EXPECT_EQ(program->wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(standardError().find("the report"), std::string::npos) << standardError();
    EXPECT_NE(readFile(report).find(R"("event":"monitoring")"), std::string::npos);
}

} // namespace
} // namespace talvane
