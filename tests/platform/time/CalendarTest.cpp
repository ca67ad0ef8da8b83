/*
 * Tests the time layer. TimeZone finds zones by name, and Calendar turns a Date, counted in
 * seconds since a reference moment, into fields in its zone and back. Calendar also compares days
 * and adds calendar days across summer-time changes. DateText formats short times and month-days
 * for a locale. Each calendar is made through in(), which also fails the test for an unknown zone.
 */
#include "platform/time/Calendar.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {

Calendar in(const char* zone) {
    const auto z = TimeZone::named(zone);
    EXPECT_TRUE(z) << zone;
    // Falling back to UTC lets the test go on after the failed expectation.
    return Calendar{z.value_or(TimeZone::utc())};
}

// 2025-03-01T09:05:07Z
constexpr Date march1 = {762512707};

} // namespace

TEST(TimeZone, KnowsZonesByName) {
    EXPECT_EQ(TimeZone::named("Europe/Berlin")->identifier(), "Europe/Berlin");
    EXPECT_TRUE(TimeZone::named("UTC"));
    EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons"));
    EXPECT_FALSE(TimeZone::named(""));
    // Whatever the machine's zone, it is one the calendar can use.
    EXPECT_TRUE(TimeZone::named(TimeZone::current().identifier()));
}

TEST(Calendar, GivesFieldsInItsZone) {
    EXPECT_EQ(in("UTC").fields(march1), (CalendarFields{2025, 3, 1, 9, 5, 7}));
    EXPECT_EQ(in("Europe/Berlin").fields(march1), (CalendarFields{2025, 3, 1, 10, 5, 7}));
    EXPECT_EQ(in("America/Los_Angeles").fields(march1), (CalendarFields{2025, 3, 1, 1, 5, 7}));
    EXPECT_EQ(in("Pacific/Auckland").fields(march1), (CalendarFields{2025, 3, 1, 22, 5, 7}));
    // Summer time: Berlin is two hours ahead in July.
    EXPECT_EQ(in("Europe/Berlin").fields(Date{march1.sinceReference + 122 * 86400.0}),
              (CalendarFields{2025, 7, 1, 11, 5, 7}));
    // Kolkata is UTC+5:30, so 09:05 becomes 14:35, and the extra 0.999 seconds are cut rather than
    // rounded, leaving 7 seconds.
    EXPECT_EQ(in("Asia/Kolkata").fields(Date{march1.sinceReference + 0.999}), (CalendarFields{2025, 3, 1, 14, 35, 7}));
    // A Date far out of range, or NaN, gives no fields.
    EXPECT_FALSE(in("UTC").fields(Date{1e300}));
    EXPECT_FALSE(in("UTC").fields(Date{std::numeric_limits<double>::quiet_NaN()}));
}

TEST(Calendar, MakesDatesFromFieldsStrictly) {
    EXPECT_EQ(in("Europe/Berlin").date({2025, 3, 1, 10, 5, 7}), march1);
    // February 30 is refused rather than rolled over into March, as are year 0 and a negative
    // second.
    EXPECT_FALSE(in("UTC").date({2025, 2, 30, 0, 0, 0}));
    EXPECT_FALSE(in("UTC").date({0, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(in("UTC").date({2025, 1, 1, 0, 0, -1}));
}

TEST(Calendar, TellsDaysApartInItsZone) {
    const Calendar berlin = in("Europe/Berlin");
    const Date lateEvening = *berlin.date({2025, 3, 1, 23, 59, 0});
    const Date justAfterMidnight = *berlin.date({2025, 3, 2, 0, 1, 0});
    // The two moments are two minutes apart on either side of Berlin midnight; stepping the later
    // one back a day puts it on March 1.
    EXPECT_FALSE(berlin.isSameDay(lateEvening, justAfterMidnight));
    EXPECT_TRUE(berlin.isSameDay(lateEvening, *berlin.addingDays(justAfterMidnight, -1)));
    // The same two moments share a day in New York.
    EXPECT_TRUE(in("America/New_York").isSameDay(lateEvening, justAfterMidnight));
    // A day back across the spring change is 23 hours, and keeps the clock time.
    const Date afterChange = *berlin.date({2025, 3, 30, 12, 0, 0});
    EXPECT_EQ(berlin.addingDays(afterChange, -1), berlin.date({2025, 3, 29, 12, 0, 0}));
    // Berlin clocks go forward one hour overnight, so noon to noon across the change is 23 * 3600
    // seconds.
    EXPECT_EQ(afterChange.sinceReference - berlin.addingDays(afterChange, -1)->sinceReference, 23 * 3600);
}

TEST(DateText, WritesShortTimeAndMonthDayAsTheLocaleDoes) {
    const Calendar berlin = in("Europe/Berlin");
    EXPECT_EQ(DateText::shortTime(march1, berlin, Locale::named("en_GB")), "10:05");
    EXPECT_EQ(DateText::shortTime(march1, berlin, Locale::named("de_DE")), "10:05");
    const std::string us = DateText::shortTime(march1, in("America/New_York"), Locale::named("en_US"));
    // 09:05 UTC is 04:05 in New York (UTC-5). Only the start and the "AM" end of the text are
    // checked, not the character between them.
    EXPECT_EQ(us.substr(0, 4), "4:05") << us;
    EXPECT_EQ(us.substr(us.size() - 2), "AM") << us;
    EXPECT_EQ(DateText::monthDay(march1, berlin, Locale::named("en_US")), "Mar 1");
    EXPECT_EQ(DateText::monthDay(march1, berlin, Locale::named("de_DE")), "1. März");
    EXPECT_EQ(DateText::monthDay(march1, in("America/Los_Angeles"), Locale::named("en_US")), "Mar 1");
    // Honolulu is UTC-10, so 09:05 UTC on March 1 is still February 28 there.
    EXPECT_EQ(DateText::monthDay(march1, in("Pacific/Honolulu"), Locale::named("en_US")), "Feb 28");
}
