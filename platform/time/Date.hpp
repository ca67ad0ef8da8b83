#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// A moment on the wall clock, as seconds since 2001-01-01 00:00:00 UTC (the
// reference date our stored records count from). Only history and mic records
// hold wall-clock dates; everything else runs on monotonic uptime.
struct Date {
    double sinceReference = 0;

    // Seconds from the Unix epoch to the reference date.
    static constexpr double referenceUnixSeconds = 978307200;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return {seconds - referenceUnixSeconds}; }
    double unixSeconds() const { return sinceReference + referenceUnixSeconds; }

    auto operator<=>(const Date&) const = default;
};

// Dates as ISO 8601 text in UTC with whole seconds: 2025-03-01T09:05:07Z.
namespace ISO8601 {

// Fractions of a second are dropped (floored, also before 1970). None for a
// date that is not finite or whose year is outside 0001...9999, which this
// form cannot hold.
std::optional<std::string> format(Date date);

// Reads YYYY-MM-DDTHH:MM:SS followed by "Z" or an offset ±hh:mm. None for
// anything else: a fraction of a second, a missing or extra character, a field
// out of range (month 13, 30 February, hour 24, second 60, offset beyond
// 23:59), a year 0000.
std::optional<Date> parse(std::string_view text);

} // namespace ISO8601

} // namespace talvane
