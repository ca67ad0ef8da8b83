#include "core/history/Words.hpp"

#include <cmath>
#include <limits>

namespace talvane {

namespace {

constexpr const char* minusSign = "\u2212";

// Rounded half away from zero into an integer, held to the 64-bit range so that
// no value can make the conversion undefined.
std::int64_t rounded(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // 2^63 is exactly representable; anything at or past it is held.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace

std::string signedNumber(std::int64_t n) {
    if (n >= 0) return std::to_string(n);
    // The magnitude of the most negative number does not fit: write its digits
    // from the text form instead.
    return minusSign + std::to_string(n).substr(1);
}

std::string percent(float share) {
    const float hundredfold = share * 100.0f;
    return signedNumber(rounded(hundredfold)) + " %";
}

std::string decibels(float level) {
    if (std::isnan(level) || level < -100.0f) return "silent";
    return signedNumber(rounded(level)) + " dB";
}

DayAndTime dayAndTime(Date date, Date now, const Calendar& calendar, const Locale& locale) {
    DayAndTime words;
    words.time = DateText::shortTime(date, calendar, locale);
    if (calendar.isSameDay(date, now)) {
        words.day = "today";
        words.relative = true;
    } else if (const auto dayBefore = calendar.addingDays(now, -1); dayBefore && calendar.isSameDay(date, *dayBefore)) {
        words.day = "yesterday";
        words.relative = true;
    } else {
        words.day = DateText::monthDay(date, calendar, locale);
    }
    return words;
}

std::string shortWords(Date date, Date now, const Calendar& calendar, const Locale& locale) {
    const DayAndTime words = dayAndTime(date, now, calendar, locale);
    if (words.relative) return capitalizedFirst(words.day) + " " + words.time;
    return words.day + ", " + words.time;
}

} // namespace talvane
