/*
 * Tests Date's conversions to and from Unix seconds, and ISO8601's writing and reading of
 * whole-second UTC text. Seconds are counted from a reference date that ISO8601 writes as
 * 2001-01-01T00:00:00Z. The format cases are checked in both directions. Dates outside years 0001
 * to 9999 and non-finite values must not format, and text with any deviation from the strict form
 * must not parse.
 */
#include "platform/time/Date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvane;

TEST(Date, CountsFromTheReferenceDate) {
    // Unix second 978307200 is the reference date itself, so converting it gives zero.
    EXPECT_EQ(Date::fromUnixSeconds(978307200).sinceReference, 0);
    // Going the other way adds the same offset back: 762512707 + 978307200 = 1740819907.
    EXPECT_EQ(Date{762512707}.unixSeconds(), 1740819907);
    const Date now = Date::now();
    // The machine's clock is past the day this code was written.
    EXPECT_GT(now.sinceReference, 788918400);
}

TEST(ISO8601, WritesWholeSecondsInUTC) {
    const struct {
        double sinceReference;
        const char* text;
    } cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {762512707, "2025-03-01T09:05:07Z"},
        {762512707.999, "2025-03-01T09:05:07Z"}, // fractions are floored,
        {-978307200.5, "1969-12-31T23:59:59Z"},  // also before 1970
        {730943999, "2024-02-29T23:59:59Z"},
        {-31583390400, "1000-03-01T12:00:00Z"}, // Gregorian before 1582, not Julian
        {-63113904000, "0001-01-01T00:00:00Z"},
        {252423993599, "9999-12-31T23:59:59Z"},
    };
    // Each case is checked in both directions. Parsing yields whole seconds, so it is compared
    // with the floored value, e.g. 762512707.999 becomes 762512707 and -978307200.5 becomes
    // -978307201.
    for (const auto& c : cases) {
        EXPECT_EQ(ISO8601::format(Date{c.sinceReference}), c.text) << c.sinceReference;
        EXPECT_EQ(ISO8601::parse(c.text), Date{std::floor(c.sinceReference)}) << c.text;
    }
}

// The bounds sit one second outside the range the round-trip cases accept: -63113904000 is
// 0001-01-01T00:00:00Z and 252423993599 is 9999-12-31T23:59:59Z. An empty result means refusal,
// including for infinity and NaN.
TEST(ISO8601, RefusesDatesTheFormCannotHold) {
    for (double s : {-63113904001.0, 252423993600.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(ISO8601::format(Date{s})) << s;
}

TEST(ISO8601, ReadsOffsetsAndRefusesEverythingElse) {
    // An offset is subtracted to reach UTC: 10:05:07 at +01:00 is 09:05:07Z, which is the same
    // instant as in the format cases.
    EXPECT_EQ(ISO8601::parse("2025-03-01T10:05:07+01:00"), Date{762512707});
    EXPECT_EQ(ISO8601::parse("2025-03-01T04:35:07-04:30"), Date{762512707});
    // 762480000 is midnight of 2025-03-01 UTC, and +23:59 is 82800 + 3540 = 86340 seconds. The
    // largest accepted offset therefore moves the instant back almost a full day.
    EXPECT_EQ(ISO8601::parse("2025-03-01T00:00:00+23:59"), Date{762480000 - 86340});
    for (const char* text : {
             "",
             "2025-03-01T09:05:07",       // no zone
             "2025-03-01T09:05:07.5Z",    // fraction
             "2025-03-01T09:05:07.000Z",  // even a zero one
             "2025-03-01 09:05:07Z",      // space for T
             "2025-03-01t09:05:07Z",      //
             "2025-03-01T09:05:07z",      //
             "2025-3-01T09:05:07Z",       // short field
             "+2025-03-01T09:05:07Z",     //
             "2025-03-01T09:05:07+0100",  // offset without colon
             "2025-03-01T09:05:07+01",    //
             "2025-03-01T09:05:07+24:00", // offset out of range
             "2025-03-01T09:05:07+01:60", //
             "2025-13-01T09:05:07Z",      // month 13
             "2025-00-01T09:05:07Z",      //
             "2025-02-29T09:05:07Z",      // not a leap year
             "2025-04-31T09:05:07Z",      //
             "2025-03-00T09:05:07Z",      //
             "2025-03-01T24:00:00Z",      // hour 24
             "2025-03-01T09:60:07Z",      //
             "2025-03-01T09:05:60Z",      // leap second
             "0000-03-01T09:05:07Z",      // no year 0
             "2025-03-01T09:05:07Z\n",    // trailing byte
             "2025-03-01T09:05:-7Z",      //
             "２０２５-03-01T09:05:07Z",  // non-ASCII digits
         })
        EXPECT_FALSE(ISO8601::parse(text)) << text;
}
