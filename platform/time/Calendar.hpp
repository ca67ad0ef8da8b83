#pragma once

#include "platform/time/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// A time zone by its IANA identifier ("Europe/Berlin", "UTC").
class TimeZone {
public:
    static TimeZone utc();
    // The zone the user runs in (from TZ or the system's setting).
    static TimeZone current();
    // None for an identifier the time-zone database does not know.
    static std::optional<TimeZone> named(std::string_view identifier);

    const std::string& identifier() const { return id_; }
    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(std::string id) : id_(std::move(id)) {}
    std::string id_;
};

// A locale by its identifier ("en_US", "de_DE").
class Locale {
public:
    // The user's locale as the environment sets it (LC_ALL, LANG, ...).
    static Locale current();
    // An identifier the locale data does not know falls back to the nearest
    // one it does, as everywhere else on the system.
    static Locale named(std::string_view identifier);

    const std::string& identifier() const { return id_; }
    bool operator==(const Locale&) const = default;

private:
    explicit Locale(std::string id) : id_(std::move(id)) {}
    std::string id_;
};

// The calendar fields of a moment; seconds are whole (the fraction floored).
struct CalendarFields {
    int year = 1;
    int month = 1; // 1...12
    int day = 1;   // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CalendarFields&) const = default;
};

// The Gregorian calendar (also before 1582) in one time zone.
struct Calendar {
    TimeZone timeZone = TimeZone::utc();

    // None for a date that is not finite or lies beyond what the calendar
    // can count (more than some hundred million years away).
    std::optional<CalendarFields> fields(Date date) const;
    // The moment of these fields in this zone; none when a field is out of
    // range (no rolling over of 30 February into March; years start at 1).
    std::optional<Date> date(const CalendarFields& fields) const;
    // Both moments fall on the same calendar day in this zone.
    bool isSameDay(Date a, Date b) const;
    // The same wall-clock time the given number of calendar days away (across a
    // daylight-saving change a day is not 24 hours).
    std::optional<Date> addingDays(Date date, int days) const;

    bool operator==(const Calendar&) const = default;
};

// Dates written the way a locale writes them.
namespace DateText {

// Hours and minutes in the locale's short time style ("9:05 AM", "09:05").
std::string shortTime(Date date, const Calendar& calendar, const Locale& locale);
// The abbreviated month and the day number ("Mar 1", "1. März").
std::string monthDay(Date date, const Calendar& calendar, const Locale& locale);

} // namespace DateText

} // namespace talvane
