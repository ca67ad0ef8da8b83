#pragma once

#include "platform/text/Text.hpp"
#include "platform/time/Calendar.hpp"

#include <cstdint>
#include <string>

// How numbers and dates read in the panel, the fix messages and the report.
// (capitalizedFirst and lowercasedFirst live with the text layer.)
namespace talvane {

// A share from 0 to 1 as a whole percentage: 0.125 gives "13 %" (halves away
// from zero). A value that is not a number gives "0 %"; one beyond what a
// 64-bit integer holds is held at that limit.
std::string percent(float share);

// A level as whole decibels with a real minus sign (U+2212): -23.4 gives
// "−23 dB", -0.4 gives "0 dB". Below -100 dB (and a level that is not a
// number) is "silent".
std::string decibels(float level);

// A whole number with a real minus sign (U+2212); no sign for 0 or above.
std::string signedNumber(std::int64_t n);

// A past moment as the day it fell on and its time, seen from now.
struct DayAndTime {
    std::string day;       // "today", "yesterday", or the abbreviated month and day ("Mar 1")
    std::string time;      // the locale's short time
    bool relative = false; // day is "today" or "yesterday"
    bool operator==(const DayAndTime&) const = default;
};

DayAndTime dayAndTime(Date date, Date now, const Calendar& calendar, const Locale& locale);

// "Today 9:05 AM", "Yesterday 9:05 AM" or "Mar 1, 9:05 AM".
std::string shortWords(Date date, Date now, const Calendar& calendar, const Locale& locale);

} // namespace talvane
