#include "platform/time/Date.hpp"

#include "platform/time/Calendar.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace talvane {

Date Date::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixSeconds(std::chrono::duration<double>(since).count());
}

namespace ISO8601 {

namespace {

// The digits at text[at, at + count) as a number; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<std::string> format(Date date) {
    const auto f = Calendar{TimeZone::utc()}.fields(date);
    if (!f || f->year < 1 || f->year > 9999) return std::nullopt;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", f->year, f->month, f->day, f->hour,
                  f->minute, f->second);
    return std::string(buffer);
}

std::optional<Date> parse(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS is 19 characters; then "Z" or ±hh:mm.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const CalendarFields f{digits(text, 0, 4),  digits(text, 5, 2),  digits(text, 8, 2),
                           digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2)};
    if (f.year < 0 || f.month < 0 || f.day < 0 || f.hour < 0 || f.minute < 0 || f.second < 0) return std::nullopt;
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
        const int hours = digits(text, 20, 2);
        const int minutes = digits(text, 23, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
        offsetSeconds = (sign == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
    }
    const auto utc = Calendar{TimeZone::utc()}.date(f);
    if (!utc) return std::nullopt;
    // The text's clock ran ahead of UTC by the offset.
    return Date{utc->sinceReference - offsetSeconds};
}

} // namespace ISO8601

} // namespace talvane
