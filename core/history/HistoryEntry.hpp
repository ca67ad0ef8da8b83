#pragma once

#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/PartRating.hpp"
#include "core/history/TakeOverview.hpp"
#include "platform/text/Uuid.hpp"
#include "platform/time/Calendar.hpp"
#include "platform/time/Date.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// One record of the history: a finished mic check, a call or a memo recording.
struct HistoryEntry {
    enum class Kind { check, call, recording };
    static constexpr std::array<Kind, 3> allKinds{Kind::check, Kind::call, Kind::recording};

    // How the other side's voice was handled when a call was heard on speakers.
    enum class Speakers {
        counted, // not tapped: their voice may count
        leftOut, // tapped, and heard through the tap
        denied,  // tapped, but nothing came through the tap
    };

    Uuid id; // a later record with the same id replaces an earlier one
    Kind kind = Kind::check;
    Date start;
    double seconds = 0;
    DeviceFacts mic;
    std::optional<std::string> app; // the call application (calls)
    std::optional<CallScore> score;
    std::optional<std::string> file; // the full path of the entry's audio
    std::optional<TakeOverview> strip;
    std::optional<bool> unfinished; // true while the call or recording goes on
    std::optional<Speakers> speakers;
    std::optional<std::vector<PartRating>> parts;

    // Absent when the call was not on speakers.
    static std::optional<Speakers> speakersFor(bool onSpeakers, bool tapped, bool heard);

    // A length in frames at a sample rate, in seconds; 0 when the rate is not a
    // finite number above 0, so that no record ever holds a length it cannot store.
    static double secondsOf(std::int64_t frames, double sampleRate);

    // The base name (no extension) of a take's or recording's audio file:
    // "2025-03-01 09-05-07 Call - USB Mic", the start in the given zone. The
    // mic's name is made safe: "/", ":", "\", line breaks and other control
    // characters (not tabs) become "-", it is cut to 60 characters and then to
    // at most 150 bytes, both between whole characters, and trimmed of spaces
    // and tabs; "mic" stands in for an empty name.
    static std::string fileName(Kind kind, std::string_view mic, Date start, const TimeZone& zone);

    // The name itself when `taken` does not claim it, else the first of
    // "name 2", "name 3", ... that it does not.
    static std::string unique(const std::string& name, const std::function<bool(const std::string&)>& taken);

    // A file-system path as the records store it. File names are bytes: a
    // path that is well-formed UTF-8 is a JSON string, the path itself; any
    // other is an object {"escaped": text}, where the text is the path with
    // every "%" and every byte that is not part of a well-formed UTF-8
    // sequence written as "%" and two upper-case hex digits ("/tmp/rec_%FF").
    // A reader that knows only the string form passes such a record over as
    // unreadable rather than taking it for another path.
    static nlohmann::json pathToJSON(const std::string& path);
    // The path of either form; none for any other value or for an escaped
    // text with a "%" not followed by two hex digits.
    static std::optional<std::string> pathFromJSON(const nlohmann::json& json);

    // The record as a JSON object; none when its start cannot be written as an
    // ISO 8601 date. Non-finite numbers stay in it, so writing it fails.
    std::optional<nlohmann::json> toJSON() const;
    // Needs "id", "kind", "start", "seconds" and "mic"; the rest may be missing
    // or null, and any present value must have the right type. "file" is a
    // path in either form of `pathToJSON`; one that is not an absolute path
    // without NUL is read as absent.
    static std::optional<HistoryEntry> fromJSON(const nlohmann::json& json);

    bool operator==(const HistoryEntry&) const = default;
};

std::string_view name(HistoryEntry::Kind kind);
// "Mic check", "Call", "Recording".
std::string_view title(HistoryEntry::Kind kind);
std::string_view name(HistoryEntry::Speakers speakers);
// What the entry says about a call heard on speakers; none when nothing needs saying.
std::optional<std::string_view> note(HistoryEntry::Speakers speakers);

template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<HistoryEntry::Kind> fromName<HistoryEntry::Kind>(std::string_view name);
template <>
std::optional<HistoryEntry::Speakers> fromName<HistoryEntry::Speakers>(std::string_view name);

} // namespace talvane
