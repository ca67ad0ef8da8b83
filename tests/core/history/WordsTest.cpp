/*
 * Checks the text helpers used for history: percent, decibels and signed numbers use a true minus
 * sign and round halves away from zero, as -23.5 dB giving −24 and 3.5 dB giving 4 show. NaN and
 * infinity map to fixed text, and levels below −100 dB read "silent". dayAndTime and shortWords
 * name today or yesterday by the calendar's zone and fall back to a short date.
 */
#include "core/history/Words.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace talvane;

namespace {

// The Unicode minus sign, not an ASCII hyphen; every negative number is expected with it.
const std::string minus = "\u2212";

Calendar berlin() { return Calendar{*TimeZone::named("Europe/Berlin")}; }

// A Berlin local time at zero seconds.
Date at(int year, int month, int day, int hour, int minute) {
    return *berlin().date({year, month, day, hour, minute, 0});
}

} // namespace

// NaN gives 0 %, and infinity is held to the largest 64-bit integer.
TEST(Words, Percent) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float share;
        std::string text;
    } cases[] = {
        {0.5f, "50 %"},
        {0.125f, "13 %"},
        {0.0f, "0 %"},
        {1.0f, "100 %"},
        {0.004f, "0 %"},
        {0.005f, "1 %"},
        {-0.0f, "0 %"},
        {-0.125f, minus + "13 %"},
        {1.234f, "123 %"},
        {std::numeric_limits<float>::quiet_NaN(), "0 %"},
        {inf, "9223372036854775807 %"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent(c.share), c.text) << c.share;
}

// −99.6 still rounds to −100 dB, while anything below −100 reads "silent".
TEST(Words, Decibels) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float level;
        std::string text;
    } cases[] = {
        {-23.4f, minus + "23 dB"},
        {-23.5f, minus + "24 dB"},
        {-100.0f, minus + "100 dB"},
        {-99.6f, minus + "100 dB"},
        {-0.4f, "0 dB"},
        {-0.0f, "0 dB"},
        {3.5f, "4 dB"},
        {-100.0001f, "silent"},
        {-inf, "silent"},
        {std::numeric_limits<float>::quiet_NaN(), "silent"},
        {inf, "9223372036854775807 dB"},
    };
    for (const auto& c : cases) EXPECT_EQ(decibels(c.level), c.text) << c.level;
}

TEST(Words, SignedNumber) {
    EXPECT_EQ(signedNumber(0), "0");
    EXPECT_EQ(signedNumber(7), "7");
    EXPECT_EQ(signedNumber(-12), minus + "12");
    // The smallest 64-bit value prints in full, so it is not negated into an overflow.
    EXPECT_EQ(signedNumber(std::numeric_limits<std::int64_t>::min()), minus + "9223372036854775808");
}

TEST(Words, DayAndTimeSeenFromNow) {
    const Locale us = Locale::named("en_US");
    const Calendar zone = berlin();
    const Date oneAfterMidnight = at(2025, 3, 2, 0, 1);
    const DayAndTime lastNight = dayAndTime(at(2025, 3, 1, 23, 59), oneAfterMidnight, zone, us);
    EXPECT_EQ(lastNight.day, "yesterday");
    EXPECT_TRUE(lastNight.relative);
    EXPECT_EQ(lastNight.time, DateText::shortTime(at(2025, 3, 1, 23, 59), zone, us));
    EXPECT_EQ(dayAndTime(at(2025, 3, 2, 0, 0), oneAfterMidnight, zone, us).day, "today");
    const DayAndTime older = dayAndTime(at(2025, 2, 28, 23, 59), oneAfterMidnight, zone, us);
    EXPECT_EQ(older.day, "Feb 28");
    EXPECT_FALSE(older.relative);
    // The calendar's zone decides the day: in New York both moments fall on 1 March.
    EXPECT_EQ(
        dayAndTime(at(2025, 3, 1, 23, 59), oneAfterMidnight, Calendar{*TimeZone::named("America/New_York")}, us).day,
        "today");
}

// The same day rules as dayAndTime, but the day word starts with a capital and the time follows
// without "at".
TEST(Words, ShortWords) {
    const Locale gb = Locale::named("en_GB");
    const Calendar zone = berlin();
    const Date now = at(2025, 3, 2, 18, 0);
    EXPECT_EQ(shortWords(at(2025, 3, 2, 9, 5), now, zone, gb), "Today 09:05");
    EXPECT_EQ(shortWords(at(2025, 3, 1, 9, 5), now, zone, gb), "Yesterday 09:05");
    EXPECT_EQ(shortWords(at(2025, 2, 27, 9, 5), now, zone, Locale::named("en_US")),
              "Feb 27, " + DateText::shortTime(at(2025, 2, 27, 9, 5), zone, Locale::named("en_US")));
}
