/*
 * Turns a part's rating into the gauge segments shown and the JSON kept in records, and reads that
 * JSON back. The knob picks the lit segments within the band of the rating's level; the background
 * gauge then inverts the count. stored() drops the finding before saving, and fromJSON never
 * restores one.
 */
#include "core/diagnosis/PartRating.hpp"

#include "platform/json/JsonFloat.hpp"

#include <nlohmann/json.hpp>

namespace talvane {

namespace {
// Indexed by the Part value, so both arrays must follow the order voice, background, connection.
constexpr std::array<std::string_view, 3> partNames{"voice", "background", "connection"};
constexpr std::array<std::string_view, 3> partTitles{"Your voice", "Background noise", "Mic & connection"};
} // namespace

std::string_view name(Part part) { return partNames.at(static_cast<std::size_t>(part)); }
std::string_view title(Part part) { return partTitles.at(static_cast<std::size_t>(part)); }

template <>
std::optional<Part> fromName<Part>(std::string_view text) {
    for (Part part : allParts)
        if (name(part) == text) return part;
    return std::nullopt;
}

// The finding is dropped because toJSON writes none and fromJSON reads none back.
PartRating PartRating::stored() const {
    PartRating copy = *this;
    copy.finding.reset();
    return copy;
}

// The level picks the band and the knob picks a segment within it. Poor with knob 0.1 gives 1
// segment and with 0.2 gives 2; fair with 0.4 gives 3 and with 0.5 gives 4. Good, idle and
// speakToTest always give 5, whatever the knob.
std::optional<int> PartRating::segments() const {
    if (!knob) return std::nullopt;
    switch (level) {
        case VerdictLevel::poor:
            return *knob >= 0.165f ? 2 : 1;
        case VerdictLevel::fair:
            return *knob >= 0.5f ? 4 : 3;
        default:
            return 5;
    }
}

std::optional<int> PartRating::filled() const {
    const auto n = segments();
    if (!n) return std::nullopt;
    // Background inverts the count: a good background, with 5 segments, fills 1, and a poor one
    // with 1 segment fills 5.
    return part == Part::background ? 6 - *n : *n;
}

nlohmann::json PartRating::toJSON() const {
    nlohmann::json json = {
        {"part", std::string(name(part))}, {"level", std::string(talvane::name(level))}, {"word", word}};
    // Absent optionals are left out, not written as null.
    if (knob) json["knob"] = JsonFloat::value(*knob);
    if (sentence) json["sentence"] = *sentence;
    return json;
}

std::optional<PartRating> PartRating::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    // Returns a pointer into json, valid only while json lives. A missing key and a non-string
    // value both give null.
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return nullptr;
        return &it->get_ref<const std::string&>();
    };
    const auto* partName = text("part");
    const auto* levelName = text("level");
    const auto* word = text("word");
    if (!partName || !levelName || !word) return std::nullopt;
    const auto part = fromName<Part>(*partName);
    const auto level = fromName<VerdictLevel>(*levelName);
    // An unknown part or level name rejects the whole rating.
    if (!part || !level) return std::nullopt;
    // Knob, sentence and finding start empty, so missing or null keys leave them unset.
    PartRating rating{*part, *level, std::nullopt, *word, std::nullopt, std::nullopt};
    if (const auto it = json.find("knob"); it != json.end() && !it->is_null()) {
        rating.knob = JsonFloat::read(*it);
        // A knob that JsonFloat::read does not accept fails the whole rating instead of being
        // dropped.
        if (!rating.knob) return std::nullopt;
    }
    if (const auto it = json.find("sentence"); it != json.end() && !it->is_null()) {
        // A non-null, non-string sentence also rejects the rating.
        if (!it->is_string()) return std::nullopt;
        rating.sentence = it->get<std::string>();
    }
    return rating;
}

} // namespace talvane
