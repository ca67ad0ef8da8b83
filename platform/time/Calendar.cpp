/*
 * Converts between instants and calendar fields in a named time zone, and formats dates for a
 * locale, all through ICU. TimeZone and Locale only carry identifiers. Calendar's fields, date and
 * day arithmetic share one strict Gregorian calendar per thread, rebuilt when the zone changes.
 * The DateText formatters each build a calendar of their own for the formatter to adopt. Results
 * ICU cannot compute come back empty rather than as error codes.
 */
#include "platform/time/Calendar.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace talvane {

namespace {

constexpr double millisPerSecond = 1000;

std::unique_ptr<icu::TimeZone> icuZone(const TimeZone& zone) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.identifier())));
}

// A strict Gregorian calendar in the zone: no Julian dates before 1582, and
// fields out of range are errors rather than rolled over.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, so the pointer is released into it.
    auto calendar = std::make_unique<icu::GregorianCalendar>(icuZone(zone).release(), status);
    if (U_FAILURE(status)) return nullptr;
    // Moving the Gregorian change to the earliest date makes the Gregorian rules apply to every
    // year.
    calendar->setGregorianChange(U_DATE_MIN, status);
    calendar->setLenient(false);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// The calendar of the zone last asked for on this thread, reused: making one
// costs more than reading a whole history line, and a log is read in one zone.
icu::GregorianCalendar* sharedCalendar(const TimeZone& zone) {
    thread_local std::string id;
    thread_local std::unique_ptr<icu::GregorianCalendar> calendar;
    // A failed build leaves calendar null, so the next call tries again. A change of zone replaces
    // the cached calendar.
    if (!calendar || id != zone.identifier()) {
        calendar = makeCalendar(zone);
        id = zone.identifier();
    }
    return calendar.get();
}

// The calendar set to the date with its fraction of a second floored; false
// when the date is out of the calendar's reach.
bool setDate(icu::Calendar& calendar, Date date) {
    // Flooring rather than truncating keeps instants before 1970 right: -0.5 s becomes -1 s, which
    // is 23:59:59 of the day before, rather than 0.
    const double seconds = std::floor(date.unixSeconds());
    if (!std::isfinite(seconds)) return false;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(seconds * millisPerSecond, status);
    return U_SUCCESS(status);
}

} // namespace

TimeZone TimeZone::utc() { return TimeZone("UTC"); }

TimeZone TimeZone::current() {
    // Detected afresh each time: ICU's cached default would miss a change of TZ.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    // When no host zone can be detected UTC is used, and the same happens below when the detected
    // ID is unknown.
    if (!zone) return utc();
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return named(text).value_or(utc());
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (identifier.empty()) return std::nullopt;
    const auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), int32_t(identifier.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString unknown;
    icu::TimeZone::getUnknown().getID(unknown);
    icu::UnicodeString found;
    // For an unrecognised identifier ICU returns its unknown zone rather than null, so the ID is
    // compared with that zone's ID.
    if (!zone || zone->getID(found) == unknown) return std::nullopt;
    // The identifier is kept exactly as the caller gave it.
    return TimeZone(std::string(identifier));
}

Locale Locale::current() { return Locale(icu::Locale::getDefault().getName()); }

Locale Locale::named(std::string_view identifier) { return Locale(std::string(identifier)); }

std::optional<CalendarFields> Calendar::fields(Date date) const {
    auto* calendar = sharedCalendar(timeZone);
    if (!calendar || !setDate(*calendar, date)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    CalendarFields f;
    // The extended year runs on across eras, unlike UCAL_YEAR.
    f.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // UCAL_MONTH counts from 0, so January becomes 1.
    f.month = calendar->get(UCAL_MONTH, status) + 1;
    f.day = calendar->get(UCAL_DATE, status);
    f.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    f.minute = calendar->get(UCAL_MINUTE, status);
    f.second = calendar->get(UCAL_SECOND, status);
    if (U_FAILURE(status)) return std::nullopt;
    return f;
}

std::optional<Date> Calendar::date(const CalendarFields& f) const {
    // With the era fixed to AD, a year below 1 cannot be expressed.
    if (f.year < 1) return std::nullopt;
    auto* calendar = sharedCalendar(timeZone);
    if (!calendar) return std::nullopt;
    // Clearing drops fields left over from earlier use of the shared calendar, so only the fields
    // set below count.
    calendar->clear();
    calendar->set(UCAL_ERA, icu::GregorianCalendar::AD);
    calendar->set(f.year, f.month - 1, f.day, f.hour, f.minute, f.second);
    UErrorCode status = U_ZERO_ERROR;
    // The calendar is not lenient, so out-of-range fields such as month 13 or 30 February make
    // getTime fail.
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnixSeconds(millis / millisPerSecond);
}

bool Calendar::isSameDay(Date a, Date b) const {
    const auto fa = fields(a);
    const auto fb = fields(b);
    return fa && fb && fa->year == fb->year && fa->month == fb->month && fa->day == fb->day;
}

std::optional<Date> Calendar::addingDays(Date date, int days) const {
    auto* calendar = sharedCalendar(timeZone);
    // The date is used as it stands, without the flooring that fields() applies.
    if (!calendar || !std::isfinite(date.unixSeconds())) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date.unixSeconds() * millisPerSecond, status);
    // Adds calendar days in the zone: 31 January plus 1 gives 1 February.
    calendar->add(UCAL_DATE, days, status);
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnixSeconds(millis / millisPerSecond);
}

namespace DateText {

namespace {

std::string formatWith(icu::DateFormat* format, Date date, const Calendar& calendar) {
    // Taking ownership first frees the formatter on every return path.
    std::unique_ptr<icu::DateFormat> owned(format);
    // A fresh calendar is built because adoptCalendar takes ownership, and the shared per-thread
    // calendar cannot be given away.
    auto icuCal = makeCalendar(calendar.timeZone);
    if (!owned || !icuCal || !std::isfinite(date.unixSeconds())) return {};
    owned->adoptCalendar(icuCal.release());
    icu::UnicodeString text;
    owned->format(date.unixSeconds() * millisPerSecond, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string shortTime(Date date, const Calendar& calendar, const Locale& locale) {
    return formatWith(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale(locale.identifier().c_str())), date,
        calendar);
}

std::string monthDay(Date date, const Calendar& calendar, const Locale& locale) {
    const icu::Locale where(locale.identifier().c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return {};
    // The MMMd skeleton asks for an abbreviated month and a day. The generator orders them for the
    // locale, as in "Mar 5" or "5 Mar".
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMd"), status);
    if (U_FAILURE(status)) return {};
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
    if (U_FAILURE(status)) return {};
    return formatWith(format.release(), date, calendar);
}

} // namespace DateText

} // namespace talvane
