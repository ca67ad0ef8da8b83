/*
 * Gives history records their stored names and shown titles and turns a record into a JSON object
 * and back, checking the type of every field and rejecting the whole record on any bad one. Paths
 * that are not well-formed UTF-8 are stored percent-escaped. It also builds a file-system-safe
 * base name for a take from its start, kind and mic name, and finds a free variant of a name
 * through the caller's test.
 */
#include "core/history/HistoryEntry.hpp"

#include "platform/json/JsonFloat.hpp"
#include "platform/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace talvane {

std::string_view name(HistoryEntry::Kind kind) {
    switch (kind) {
        case HistoryEntry::Kind::check:
            return "check";
        case HistoryEntry::Kind::call:
            return "call";
        case HistoryEntry::Kind::recording:
            return "recording";
    }
    // This return is reached only by a value outside the declared cases, as a cast could make; it
    // gives the first case's name.
    return "check";
}

std::string_view title(HistoryEntry::Kind kind) {
    switch (kind) {
        case HistoryEntry::Kind::check:
            return "Mic check";
        case HistoryEntry::Kind::call:
            return "Call";
        case HistoryEntry::Kind::recording:
            return "Recording";
    }
    return "Mic check";
}

std::string_view name(HistoryEntry::Speakers speakers) {
    switch (speakers) {
        case HistoryEntry::Speakers::counted:
            return "counted";
        case HistoryEntry::Speakers::leftOut:
            return "leftOut";
        case HistoryEntry::Speakers::denied:
            return "denied";
    }
    return "counted";
}

std::optional<std::string_view> note(HistoryEntry::Speakers speakers) {
    switch (speakers) {
        case HistoryEntry::Speakers::counted:
            return "On speakers: their voice may count.";
        // Only leftOut says nothing: counted and denied both warn that the other side's voice may
        // count.
        case HistoryEntry::Speakers::leftOut:
            return std::nullopt;
        case HistoryEntry::Speakers::denied:
            // The stored name stays "denied"; no permission stands behind it
            // here: the tap ran but heard nothing of the call application.
            return "On speakers: their voice may count. The call app's sound never came through.";
    }
    return std::nullopt;
}

template <>
std::optional<HistoryEntry::Kind> fromName<HistoryEntry::Kind>(std::string_view text) {
    for (const auto kind : HistoryEntry::allKinds)
        if (name(kind) == text) return kind;
    return std::nullopt;
}

template <>
std::optional<HistoryEntry::Speakers> fromName<HistoryEntry::Speakers>(std::string_view text) {
    // Speakers has no all-cases array, so its three cases are listed here.
    for (const auto s :
         {HistoryEntry::Speakers::counted, HistoryEntry::Speakers::leftOut, HistoryEntry::Speakers::denied})
        if (name(s) == text) return s;
    return std::nullopt;
}

// On speakers: tapped and heard gives leftOut, tapped but not heard gives denied, untapped gives
// counted whatever heard says.
std::optional<HistoryEntry::Speakers> HistoryEntry::speakersFor(bool onSpeakers, bool tapped, bool heard) {
    if (!onSpeakers) return std::nullopt;
    if (!tapped) return Speakers::counted;
    return heard ? Speakers::leftOut : Speakers::denied;
}

double HistoryEntry::secondsOf(std::int64_t frames, double sampleRate) {
    // NaN fails isfinite and a rate of zero or below is refused, so the division never gives inf
    // or NaN; 48000 frames at 48000 Hz give 1.0.
    if (!std::isfinite(sampleRate) || sampleRate <= 0) return 0;
    return static_cast<double>(frames) / sampleRate;
}

namespace {

constexpr std::size_t maxNameCharacters = 60;
// With the time stamp, the kind and an extension, a name of this many bytes
// stays far below the 255-byte limit of a file name.
constexpr std::size_t maxNameBytes = 150;

// The first Unicode scalar of a character (valid UTF-8).
char32_t firstScalar(const std::string& c) {
    // Bytes are read unsigned so lead bytes above 0x7F compare by value; no bounds are checked,
    // since in valid UTF-8 the lead byte tells how many bytes follow.
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(c[i])); };
    if (c.empty()) return 0;
    if (b(0) < 0x80) return b(0);
    // The lead byte's top bits give the length: below 0xE0 two bytes, below 0xF0 three, else four;
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (b(0) < 0xF0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool breaksAName(const std::string& c) {
    // Characters are compared whole, so a separator is replaced only when it stands as a character
    // of its own.
    if (c == "/" || c == ":" || c == "\\") return true;
    // Only the first scalar is judged, so a character made of a base and combining marks is judged
    // by its base.
    const char32_t s = firstScalar(c);
    switch (s) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
    }
    // Other control characters (a NUL above all) have no place in a file name;
    // a tab is left for the trimming below.
    return s != 0x09 && (s < 0x20 || (s >= 0x7F && s <= 0x9F));
}

bool isBlank(const std::string& c) { return c == " " || c == "\t"; }

} // namespace

std::string HistoryEntry::fileName(Kind kind, std::string_view mic, Date start, const TimeZone& zone) {
    // A date the calendar cannot place (never one from the clock) still gives a name.
    const CalendarFields f = Calendar{zone}.fields(start).value_or(CalendarFields{0, 0, 0, 0, 0, 0});
    // 64 bytes hold the stamp even when a field has more digits than its width; snprintf cuts the
    // text rather than overrunning the buffer.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);

    // Working on whole characters means no replacement or cut splits a multi-byte sequence.
    std::vector<std::string> characters = Text::characters(mic);
    for (auto& c : characters)
        if (breaksAName(c)) c = "-";
    // Characters are capped first, then bytes: 60 four-byte characters are 240 bytes, and the loop
    // keeps 37 of them (148 bytes) because a 38th would reach 152.
    if (characters.size() > maxNameCharacters) characters.resize(maxNameCharacters);
    std::size_t bytes = 0;
    std::size_t keep = 0;
    while (keep < characters.size() && bytes + characters[keep].size() <= maxNameBytes)
        bytes += characters[keep++].size();
    characters.resize(keep);
    // Trimming after the cuts also removes blanks a cut left at the end.
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && isBlank(characters[first])) ++first;
    while (last > first && isBlank(characters[last - 1])) --last;
    std::string cleaned;
    for (std::size_t i = first; i < last; ++i) cleaned += characters[i];

    // A name that was empty or only blanks becomes "mic"; kind call with mic " USB Mic " gives
    // "... Call - USB Mic".
    return std::string(stamp) + " " + capitalizedFirst(name(kind)) + " - " + (cleaned.empty() ? "mic" : cleaned);
}

std::string HistoryEntry::unique(const std::string& name, const std::function<bool(const std::string&)>& taken) {
    if (!taken(name)) return name;
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of the bytes, or
// 0 when they do not start with one (no overlong forms, surrogates or values
// past U+10FFFF).
std::size_t wellFormedLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // tail tests the byte at i as a continuation byte, a position past the end failing, with a
    // narrower span where the second byte needs one.
    const auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < bytes.size() && at(i) >= low && at(i) <= high;
    };
    if (bytes.empty()) return 0;
    const unsigned char b = at(0);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return tail(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After E0 the second byte must be at least A0, ruling out overlong forms; after ED at
        // most 9F, ruling out surrogates.
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return tail(1, low, high) && tail(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After F0 the second byte must be at least 90 (not overlong); after F4 at most 8F,
        // keeping the value at or below U+10FFFF; leads above F4 give 0.
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return tail(1, low, high) && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// -1 marks a non-hex character; lower-case digits are read as well as the upper case that writing
// uses.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

nlohmann::json HistoryEntry::pathToJSON(const std::string& path) {
    // A well-formed path is stored as the plain string even when it holds a "%", since only the
    // object form is unescaped on reading.
    if (Text::isValidUTF8(path)) return path;
    static const char* hex = "0123456789ABCDEF";
    std::string escaped;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t length = wellFormedLength(rest);
        // A "%" is escaped although it is valid ASCII, so reading never takes a literal percent
        // for the start of an escape.
        if (length > 0 && rest.front() != '%') {
            escaped.append(rest.substr(0, length));
            rest.remove_prefix(length);
            continue;
        }
        // A byte that starts no well-formed sequence is escaped alone and the scan moves on one
        // byte, so the following bytes are judged afresh; 0xFF becomes "%FF".
        const auto byte = static_cast<unsigned char>(rest.front());
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 15];
        rest.remove_prefix(1);
    }
    return nlohmann::json{{"escaped", escaped}};
}

std::optional<std::string> HistoryEntry::pathFromJSON(const nlohmann::json& json) {
    if (json.is_string()) return json.get<std::string>();
    if (!json.is_object() || json.size() != 1) return std::nullopt;
    const auto it = json.find("escaped");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    const auto& escaped = it->get_ref<const std::string&>();
    std::string path;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            path += escaped[i];
            continue;
        }
        // i + 2 < size means both positions i+1 and i+2 exist, so a trailing "%" or "%F" fails.
        const int high = i + 2 < escaped.size() ? hexValue(escaped[i + 1]) : -1;
        const int low = i + 2 < escaped.size() ? hexValue(escaped[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        path += static_cast<char>((high << 4) | low);
        i += 2;
    }
    return path;
}

std::optional<nlohmann::json> HistoryEntry::toJSON() const {
    // A start that cannot be formatted makes the whole record unwritable, so none is returned
    // rather than a record without its start.
    const auto date = ISO8601::format(start);
    if (!date) return std::nullopt;
    nlohmann::json json = {{"id", id.text()},
                           {"kind", std::string(name(kind))},
                           {"start", *date},
                           {"seconds", seconds},
                           {"mic", mic.toJSON()}};
    if (app) json["app"] = *app;
    if (score) json["score"] = score->toJSON();
    if (file) json["file"] = pathToJSON(*file);
    if (strip) json["strip"] = strip->toJSON();
    if (unfinished) json["unfinished"] = *unfinished;
    if (speakers) json["speakers"] = std::string(name(*speakers));
    if (parts) {
        nlohmann::json list = nlohmann::json::array();
        for (const PartRating& p : *parts) list.push_back(p.toJSON());
        json["parts"] = std::move(list);
    }
    return json;
}

namespace {

// An optional field: missing and null are both absent (nullptr); the caller
// checks the type of anything else.
const nlohmann::json* optionalField(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

std::optional<HistoryEntry> HistoryEntry::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto* idText = optionalField(json, "id");
    const auto* kindText = optionalField(json, "kind");
    const auto* startText = optionalField(json, "start");
    const auto* secondsValue = optionalField(json, "seconds");
    const auto* micValue = optionalField(json, "mic");
    // The five required fields must be present and non-null; id, kind and start must also be
    // strings, while seconds and mic are type-checked by their own readers.
    if (!idText || !idText->is_string() || !kindText || !kindText->is_string() || !startText ||
        !startText->is_string() || !secondsValue || !micValue)
        return std::nullopt;
    const auto id = Uuid::parse(idText->get_ref<const std::string&>());
    const auto kind = fromName<Kind>(kindText->get_ref<const std::string&>());
    const auto start = ISO8601::parse(startText->get_ref<const std::string&>());
    const auto seconds = JsonFloat::readDouble(*secondsValue);
    auto mic = DeviceFacts::fromJSON(*micValue);
    // A start given with an offset may fall outside the years a line can hold:
    // such a record could never be written back.
    if (!id || !kind || !start || !ISO8601::format(*start) || !seconds || !mic) return std::nullopt;

    // Optional fields start empty and are filled only from present values; a present value of the
    // wrong type rejects the whole record rather than being dropped.
    HistoryEntry entry{*id, *kind, *start, *seconds, std::move(*mic), {}, {}, {}, {}, {}, {}, {}};
    if (const auto* v = optionalField(json, "app")) {
        if (!v->is_string()) return std::nullopt;
        entry.app = v->get<std::string>();
    }
    if (const auto* v = optionalField(json, "score")) {
        entry.score = CallScore::fromJSON(*v);
        if (!entry.score) return std::nullopt;
    }
    if (const auto* v = optionalField(json, "file")) {
        const auto path = pathFromJSON(*v);
        if (!path) return std::nullopt;
        // Only a path the recordings folder could have given is acted on later.
        if (path->starts_with('/') && path->find('\0') == std::string::npos) entry.file = *path;
    }
    if (const auto* v = optionalField(json, "strip")) {
        entry.strip = TakeOverview::fromJSON(*v);
        if (!entry.strip) return std::nullopt;
    }
    if (const auto* v = optionalField(json, "unfinished")) {
        if (!v->is_boolean()) return std::nullopt;
        entry.unfinished = v->get<bool>();
    }
    if (const auto* v = optionalField(json, "speakers")) {
        if (!v->is_string()) return std::nullopt;
        // An unknown speakers name rejects the record instead of reading as absent.
        entry.speakers = fromName<Speakers>(v->get_ref<const std::string&>());
        if (!entry.speakers) return std::nullopt;
    }
    if (const auto* v = optionalField(json, "parts")) {
        if (!v->is_array()) return std::nullopt;
        std::vector<PartRating> list;
        for (const auto& item : *v) {
            auto rating = PartRating::fromJSON(item);
            if (!rating) return std::nullopt;
            list.push_back(std::move(*rating));
        }
        entry.parts = std::move(list);
    }
    return entry;
}

} // namespace talvane
