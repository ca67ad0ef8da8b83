/*
 * Tests how LaunchOptions turns command-line arguments into settings and how LaunchOptions::number
 * reads numbers. Each option argument sets one field, and the last occurrence of an option wins.
 * An option that takes a value always uses the next argument as that value, even when it is
 * another option. Spellings it does not recognise are skipped together with the argument after
 * them. The recordings folder is made absolute against the working directory, and a number is
 * accepted only when the whole text reads as a finite value.
 */
#include "Talvane/app/LaunchOptions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace talvane {
namespace {

// Puts a program path in front of the arguments, because parse treats the first element as the
// program and never reads it as an option.
LaunchOptions parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/talvane");
    return LaunchOptions::parse(arguments);
}

TEST(LaunchOptionsTest, NoArgumentsGiveTheDefaults) {
    EXPECT_EQ(LaunchOptions::parse({"talvane"}), LaunchOptions{});
    // An empty list also gives the defaults, so parse copes with no program path at all.
    EXPECT_EQ(LaunchOptions::parse({}), LaunchOptions{});
}

TEST(LaunchOptionsTest, EveryOptionSetsItsField) {
    const auto o =
        parse({"--device-uid", "usbmic", "--report", "/tmp/r", "--exit-after", "20", "--start-check",
               "--apply-check-fix", "--finish-check-after", "2.5", "--snapshots", "s", "--recordings", "/r"});
    EXPECT_EQ(o.deviceUID, "usbmic");
    EXPECT_EQ(o.reportPath, "/tmp/r");
    EXPECT_EQ(o.exitAfter, 20.0);
    EXPECT_TRUE(o.startCheck);
    EXPECT_TRUE(o.applyCheckFix);
    EXPECT_EQ(o.finishCheckAfter, 2.5);
    EXPECT_EQ(o.snapshotDirectory, "s");
    EXPECT_EQ(o.recordingsDirectory, "/r");
    EXPECT_FALSE(o.showPanel.has_value());
}

TEST(LaunchOptionsTest, ValuesAreConsumedAndTheLastOccurrenceWins) {
    // A text option as the last argument clears what an earlier one set.
    EXPECT_FALSE(parse({"--report", "a", "--report"}).reportPath);
    // A value that is not a number is consumed all the same.
    auto o = parse({"--exit-after", "abc", "--pinned"});
    EXPECT_FALSE(o.exitAfter);
    EXPECT_TRUE(o.pinned);
    EXPECT_EQ(o.showPanel, true);
    // Here "--pinned" is used up as the value of --exit-after, where it fails as a number, so
    // exitAfter stays empty and pinned is never set.
    o = parse({"--exit-after", "--pinned"});
    EXPECT_FALSE(o.exitAfter);
    EXPECT_FALSE(o.pinned);
    // The value of a text option is taken as it is, even when it looks like an option.
    o = parse({"--device-uid", "--report", "/tmp/r"});
    EXPECT_EQ(o.deviceUID, "--report");
    EXPECT_FALSE(o.reportPath);
    o = parse({"--pinned", "--no-panel"});
    EXPECT_TRUE(o.pinned);
    EXPECT_EQ(o.showPanel, false);
    // --pinned sets showPanel to true and --no-panel sets it to false, so whichever comes last
    // decides.
    o = parse({"--no-panel", "--pinned"});
    EXPECT_EQ(o.showPanel, true);
    // Other spellings are not options, and neither is the argument after them.
    o = parse({"--Report", "x", "-report", "y", "--NO-PANEL"});
    // "x" and "y" are skipped as the arguments after unknown options, so nothing at all is set.
    EXPECT_EQ(o, LaunchOptions{});
}

TEST(LaunchOptionsTest, TheRecordingsFolderIsNamedAbsolutelyAndEmptyIsNone) {
    // getcwd with a null buffer and zero size allocates the result, which must be released with
    // free.
    char* here = ::getcwd(nullptr, 0);
    ASSERT_TRUE(here);
    const std::string cwd = here;
    std::free(here);
    EXPECT_EQ(parse({"--recordings", "relrec"}).recordingsDirectory, cwd + "/relrec");
    // The relative text is joined to the working directory unchanged, so "./" and the trailing
    // slash stay in the result.
    EXPECT_EQ(parse({"--recordings", "./a/b/"}).recordingsDirectory, cwd + "/./a/b/");
    EXPECT_EQ(parse({"--recordings", "/abs/rec"}).recordingsDirectory, "/abs/rec");
    EXPECT_FALSE(parse({"--recordings", ""}).recordingsDirectory);
    // A later empty value clears a folder that an earlier occurrence had set.
    EXPECT_FALSE(parse({"--recordings", "/x", "--recordings", ""}).recordingsDirectory);
}

TEST(LaunchOptionsTest, NumbersAreWholeFiniteCLocaleNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Hex, exponent and sign forms pass. Surrounding whitespace, a comma decimal, infinity, NaN
    // and 1e999, which overflows, all give no value.
    const Case cases[] = {
        {"2.5", 2.5}, {"-1", -1.0}, {"1e1", 10.0}, {"0x10", 16.0}, {"+3", 3.0},
        {" 2", {}},   {"2 ", {}},   {"\t2", {}},   {"", {}},       {"2,5", {}},
        {"abc", {}},  {"inf", {}},  {"nan", {}},   {"1e999", {}},  {"-infinity", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaunchOptions::number(c.text), c.value) << '"' << c.text << '"';
        // --exit-after must give the same result as number() for every case.
        EXPECT_EQ(parse({"--exit-after", c.text}).exitAfter, c.value) << '"' << c.text << '"';
    }
}

TEST(LaunchOptionsTest, HeadlessMeansReportWithThePanelHeldBack) {
    EXPECT_TRUE(parse({"--report", "r", "--no-panel"}).isHeadless());
    EXPECT_FALSE(parse({"--report", "r"}).isHeadless());
    EXPECT_FALSE(parse({"--no-panel"}).isHeadless());
    // A later --panel undoes --no-panel, so the run is no longer headless.
    EXPECT_FALSE(parse({"--report", "r", "--no-panel", "--panel"}).isHeadless());
}

} // namespace
} // namespace talvane
