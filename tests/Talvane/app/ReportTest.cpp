/*
 * Tests a JSON-lines event report: each event becomes one line holding the caller's fields in
 * sorted key order, plus the event name and the seconds elapsed on a shared manual clock. Each
 * test gets a fresh temporary folder, reads the report file back line by line, and removes the
 * folder afterwards. The cases cover rounding of numbers, whole lines dropped when they cannot be
 * encoded, paths that cannot be opened or written, FIFOs that are never waited for, emptying an
 * existing file at start, and verdict lines that are written only when the verdict's identity
 * changes.
 */
#include "Talvane/app/Report.hpp"

#include "core/diagnosis/Hints.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {
namespace {

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing X's in place, so the template must be a writable array
        // rather than a pointer to a literal.
        char name[] = "/tmp/talvane-report-XXXXXX";
        dir = mkdtemp(name);
        path = dir + "/report.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Reopens the file on every call, so it sees whatever the report has written so far; a missing
    // file gives an empty list.
    std::vector<std::string> lines() const {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    std::string dir, path;
    // The clock starts at 500, yet the first line shows t 0, so elapsed time is counted from the
    // moment the report is created, not from the clock's own zero.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(500);
};

Finding finding(Issue issue) {
    Context context;
    context.device = DeviceFacts::unknown();
    return Hints::finding(issue, Meters(), context);
}

// The report sets "event" and "t" itself, overriding the caller's fields of the same names. Keys
// are sorted and "/" is written as "\/". Elapsed time is rounded to two decimals: 3.254 s prints
// as 3.25, and 3.264 s as 3.26.
TEST_F(ReportTest, LinesHaveSortedKeysEventAndElapsedMonotonicSeconds) {
    Report report(path, clock);
    report.event("monitoring", {{"state", "idle"}});
    clock->advance(3.254);
    report.event("x", {{"t", 99}, {"event", "not this"}, {"b", 1}, {"a", "a/b"}});
    clock->advance(0.01);
    report.event("bubble", {{"issue", "clipping"}});
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"event":"monitoring","state":"idle","t":0})",
                           R"({"a":"a\/b","b":1,"event":"x","t":3.25})",
                           R"({"event":"bubble","issue":"clipping","t":3.26})",
                       }));
}

// Neither the NaN value nor the byte string has a JSON form, so each loses its whole line rather
// than just the field; the event that follows is still written.
TEST_F(ReportTest, ALineWithNoJsonFormIsDroppedWhole) {
    Report report(path, clock);
    report.event("bad", {{"value", std::nan("")}});
    report.event("bad", {{"text", std::string("\xff\xfe")}});
    report.event("good");
    EXPECT_EQ(lines(), (std::vector<std::string>{R"({"event":"good","t":0})"}));
}

// Values are rounded to one decimal: -60.04 becomes -60.0 and -42.26 becomes -42.3. A missing, NaN
// or infinite value becomes JSON null, and -0.04 rounds to an unsigned zero, so it never prints as
// -0.
TEST_F(ReportTest, NumbersHaveOneDecimalNullWhenMissingAndNoNegativeZero) {
    EXPECT_EQ(Report::number(-60.04f), -60.0);
    EXPECT_EQ(Report::number(-42.26f), -42.3);
    EXPECT_TRUE(Report::number(std::nullopt).is_null());
    EXPECT_TRUE(Report::number(std::nanf("")).is_null());
    EXPECT_TRUE(Report::number(INFINITY).is_null());
    EXPECT_FALSE(std::signbit(Report::number(-0.04f).get<double>()));
}

// With no path the report never opens and reports no failure. A path inside a missing folder also
// fails to open, and that folder is not created, so the temporary folder stays empty.
TEST_F(ReportTest, WithoutAPathOrAFolderNothingIsWritten) {
    Report none(std::nullopt, clock);
    none.event("x");
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.failure());
    Report missing(dir + "/no/such/folder/r.jsonl", clock);
    missing.event("x");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A report that cannot be written says which file and why, whether opening
// it fails or a write later on; a report written whole has nothing to say.
TEST_F(ReportTest, APathThatCannotBeWrittenIsAFailureNamingTheFileAndTheReason) {
    struct Case {
        std::string path;
        bool opens;
        std::string failure;
    };
    const Case cases[] = {
        {dir + "/no/such/folder/r.jsonl", false,
         "cannot open the report " + dir + "/no/such/folder/r.jsonl: No such file or directory"},
        {dir, false, "cannot open the report " + dir + ": Is a directory"},
        {"/dev/full", true, "cannot write the report /dev/full: No space left on device"},
    };
    // Each case writes two events and closes before its failure is checked. /dev/full opens but
    // refuses the write, so its failure names writing; the other two paths fail when opened.
    for (const auto& c : cases) {
        Report report(c.path, clock);
        EXPECT_EQ(report.isOpen(), c.opens) << c.path;
        report.event("monitoring", {{"state", "idle"}});
        report.event("monitoring", {{"state", "always"}});
        report.close();
        EXPECT_EQ(report.failure(), c.failure) << c.path;
    }

    Report written(path, clock);
    written.event("monitoring", {{"state", "idle"}});
    written.close();
    written.event("late"); // after the end: dropped, and no failure
    EXPECT_EQ(written.failure(), std::nullopt);
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"event":"monitoring","state":"idle","t":0})"});
}

TEST_F(ReportTest, AFifoIsNeverWaitedForAndWhatItCannotTakeIsDropped) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Nobody reads it: the report does not open, and nothing waits.
    Report unread(fifo, clock);
    EXPECT_FALSE(unread.isOpen());
    unread.event("start");
    EXPECT_EQ(unread.failure(), std::nullopt);

    // A reader that does not keep up: lines beyond what the pipe holds are
    // dropped, the ones it took arrive whole.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        Report report(fifo, clock);
        ASSERT_TRUE(report.isOpen());
        // 5000 lines of more than 100 bytes each, with nothing read during the loop, exceed what
        // the pipe can hold, so some of them must be dropped.
        for (int i = 0; i < 5000; ++i) report.event("tick", {{"pad", std::string(100, 'x')}});
        EXPECT_EQ(report.failure(), std::nullopt) << "lines a slow reader cannot take are no failure";
    }
    std::string received;
    char buffer[65536];
    // The report is destroyed at the end of the block above, so the reads stop at end of file once
    // the pipe is empty.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    std::istringstream in(received);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line); ++count)
        ASSERT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << line;
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 5000u);
    // A trailing newline shows that the last line the pipe accepted also arrived whole.
    EXPECT_TRUE(received.ends_with("\n"));
}

// The file is emptied when the report opens, before any event is written.
TEST_F(ReportTest, AnExistingFileIsEmptiedAtStart) {
    std::ofstream(path) << "old line\nold line\n";
    Report report(path, clock);
    EXPECT_TRUE(lines().empty());
    report.event("new");
    EXPECT_EQ(lines().size(), 1u);
}

// listening with an app gives state "auto" and without one gives "always", while checking gives
// "check". The "device" and "app" keys appear only when they are given.
TEST_F(ReportTest, MonitoringStatesNameTheDeviceAndApp) {
    Report report(path, clock);
    report.monitoring(MonitorState::idle());
    report.monitoring(MonitorState::noAccess());
    report.monitoring(MonitorState::listening("USB Microphone", "Zoom"));
    report.monitoring(MonitorState::listening("USB Microphone", std::nullopt));
    report.monitoring(MonitorState::checking("Built-in"));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"event":"monitoring","state":"idle","t":0})",
                           R"({"event":"monitoring","state":"noAccess","t":0})",
                           R"({"app":"Zoom","device":"USB Microphone","event":"monitoring","state":"auto","t":0})",
                           R"({"device":"USB Microphone","event":"monitoring","state":"always","t":0})",
                           R"({"device":"Built-in","event":"monitoring","state":"check","t":0})",
                       }));
}

// Only the level, the top issue and the order of the other issues decide whether a line is
// written. The four lines are the first verdict, the swapped order, the repeat after
// clearLastVerdict, and idle. An active level of -24.46 is written as asl -24.5, and the idle
// verdict writes null for every measure and an empty "also" list.
TEST_F(ReportTest, VerdictLinesOnlyWhenTheIdentityChanges) {
    Report report(path, clock);
    Verdict poor;
    poor.level = VerdictLevel::poor;
    poor.top = finding(Issue::clipping);
    poor.also = {finding(Issue::noisy), finding(Issue::hum)};
    Meters meters;
    meters.activeLevelDB = -24.46f;
    report.verdict(poor, meters);
    meters.activeLevelDB = -30; // numbers alone write nothing
    report.verdict(poor, meters);
    std::swap(poor.also[0], poor.also[1]); // the order of the others counts
    report.verdict(poor, meters);
    report.clearLastVerdict(); // a new engine writes its first verdict again
    report.verdict(poor, meters);
    report.verdict(Verdict::idle(), Meters());
    const auto written = lines();
    ASSERT_EQ(written.size(), 4u);
    const auto first = nlohmann::json::parse(written[0]);
    EXPECT_EQ(first["asl"], -24.5);
    EXPECT_EQ(first["also"], nlohmann::json({"noisy", "hum"}));
    EXPECT_EQ(nlohmann::json::parse(written[1])["also"], nlohmann::json({"hum", "noisy"}));
    EXPECT_EQ(written[3], R"({"also":[],"asl":null,"event":"verdict","floor":null,"high":null,"issue":null,)"
                          R"("level":"idle","low":null,"rt60":null,"snr":null,"t":0})");
}

} // namespace
} // namespace talvane
