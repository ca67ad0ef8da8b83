// The real program with a report it cannot write: it says so on standard
// error, naming the file and the reason, and ends with a failure status. Most
// cases need no sound server: the program is pointed at one that is not there.
#include "tests/rig/Program.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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
    // a file of the test's own; on the rig's sound server when one runs.
    std::unique_ptr<Program> run(const std::string& report, double exitAfter, bool server = false) {
        const std::vector<std::string> arguments = {
            "--report", report, "--no-panel", "--recordings", dir + "/rec", "--exit-after", std::to_string(exitAfter)};
        const std::vector<std::string> environment = {"DISPLAY",
                                                      "WAYLAND_DISPLAY",
                                                      "QT_QPA_PLATFORM=offscreen",
                                                      "HOME=" + dir,
                                                      "XDG_DATA_HOME=" + dir + "/data",
                                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/nobus"};
        std::vector<std::string> changes = environment;
        if (!server) {
            changes.push_back("PULSE_SERVER=unix:" + dir + "/nopulse");
            changes.push_back("XDG_RUNTIME_DIR=" + dir + "/runtime");
        }
        const StandardErrorToFile redirect(stderrPath());
        return std::make_unique<Program>(dir + "/config", arguments, changes);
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

// A FIFO whose reader goes away fails the next write: the run goes on to its
// end and says so then, rather than being killed by the broken pipe.
TEST_F(TalvaneReportErrorsRig, AReportReaderThatGoesAwayIsAFailedWriteNotAKilledRun) {
    Rig rig;
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto program = run(fifo, 20, true);
    ASSERT_TRUE(program->running());

    // The first line arrives, then the reader leaves.
    std::string received;
    const auto until = rig::Clock::now() + std::chrono::seconds(15);
    while (received.find('\n') == std::string::npos && rig::Clock::now() < until) {
        char buffer[4096];
        const auto n = ::read(reader, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(reader);
    ASSERT_NE(received.find(R"("event":"monitoring")"), std::string::npos) << received;

    // A call makes the run write again.
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    rig.startApp("FakeCall", "usbmic");
    EXPECT_EQ(program->wait(std::chrono::seconds(40)), 1);
    EXPECT_NE(standardError().find("talvane: cannot write the report " + fifo + ": Broken pipe"), std::string::npos)
        << standardError();
}

} // namespace
} // namespace talvane
