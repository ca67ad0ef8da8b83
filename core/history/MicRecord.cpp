/*
 * Builds, stores, compares and serializes the record of one microphone's last check. `make` keeps
 * each part rating only in its stored form. `storing` puts a record under its uid and trims the
 * collection to the `kept` newest by date. `isStale` compares the volume and rate at the check
 * with the current ones. Reading a record refuses it whole when any field is missing or
 * unreadable. `dictionaryFromJSON` reads each uid's record on its own and then trims with the same
 * `newest` rule that `storing` uses.
 */
#include "core/history/MicRecord.hpp"

#include "core/history/RecordsByDevice.hpp"
#include "core/history/Words.hpp"
#include "platform/json/JsonFloat.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace talvane {

MicRecord MicRecord::make(Date date, std::optional<float> inputVolume, double sampleRate,
                          const std::vector<PartRating>& parts, std::optional<CallScore> score) {
    // Parts start empty and are filled only from the stored copies below.
    MicRecord record{date, inputVolume, sampleRate, {}, std::move(score)};
    for (const PartRating& p : parts) record.parts.push_back(p.stored());
    return record;
}

namespace {

// With 21 records, the stable sort puts dates newest first and the resize drops the oldest one.
// Records with equal dates keep the map's uid order, so the uid that sorts first survives a tie at
// the cut. Rebuilding the map orders the entries by uid again.
std::map<std::string, MicRecord> newest(std::map<std::string, MicRecord> records) {
    if (records.size() <= MicRecord::kept) return records;
    std::vector<std::pair<std::string, MicRecord>> pairs(std::make_move_iterator(records.begin()),
                                                         std::make_move_iterator(records.end()));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second.date > b.second.date; });
    pairs.resize(MicRecord::kept);
    return {std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end())};
}

} // namespace

std::map<std::string, MicRecord> MicRecord::storing(MicRecord record, const std::string& uid,
                                                    std::map<std::string, MicRecord> records) {
    // Replacing the mic's older record before trimming keeps one mic from taking two places. A new
    // record older than twenty others is itself the one dropped.
    records.insert_or_assign(uid, std::move(record));
    return newest(std::move(records));
}

bool MicRecord::volumeMoved(std::optional<float> a, std::optional<float> b) {
    // One known and one unknown counts as moved; two unknowns count as not moved.
    if (a.has_value() != b.has_value()) return true;
    if (!a) return false;
    // A step of 0.01 is a move even where float arithmetic makes it a hair
    // less (0.51 − 0.50 is 0.0099999 in floats, yet reads as 51 % against 50 %).
    return std::fabs(*a - *b) >= 0.01f - 1e-6f;
}

bool MicRecord::isStale(std::optional<float> recordVolume, double recordRate, std::optional<float> nowVolume,
                        double nowRate) {
    // The rate is compared exactly, so any change counts, such as 48000 against 44100 Hz.
    return volumeMoved(recordVolume, nowVolume) || nowRate != recordRate;
}

bool MicRecord::isStale(std::optional<float> volume, double rate) const {
    return isStale(inputVolume, sampleRate, volume, rate);
}

std::string MicRecord::checkedWords(Date now, const Calendar& calendar, const Locale& locale) const {
    const DayAndTime words = dayAndTime(date, now, calendar, locale);
    return "Checked " + words.day + " at " + words.time;
}

nlohmann::json MicRecord::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const PartRating& p : parts) list.push_back(p.toJSON());
    nlohmann::json json = {{"date", date.sinceReference}, {"sampleRate", sampleRate}, {"parts", std::move(list)}};
    if (inputVolume) json["inputVolume"] = JsonFloat::value(*inputVolume);
    if (score) json["score"] = score->toJSON();
    return json;
}

std::optional<MicRecord> MicRecord::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto date = json.find("date");
    const auto rate = json.find("sampleRate");
    const auto list = json.find("parts");
    // These three are required, and "parts" must be an array; "inputVolume" and "score" are
    // optional.
    if (date == json.end() || rate == json.end() || list == json.end() || !list->is_array()) return std::nullopt;
    const auto seconds = JsonFloat::readDouble(*date);
    const auto sampleRate = JsonFloat::readDouble(*rate);
    if (!seconds || !sampleRate) return std::nullopt;
    MicRecord record{Date{*seconds}, std::nullopt, *sampleRate, {}, std::nullopt};
    for (const auto& item : *list) {
        auto rating = PartRating::fromJSON(item);
        // One unreadable part refuses the whole record rather than keeping a shorter list.
        if (!rating) return std::nullopt;
        record.parts.push_back(std::move(*rating));
    }
    // A null value reads as absent, but a present value that cannot be read refuses the record.
    if (const auto it = json.find("inputVolume"); it != json.end() && !it->is_null()) {
        record.inputVolume = JsonFloat::read(*it);
        if (!record.inputVolume) return std::nullopt;
    }
    if (const auto it = json.find("score"); it != json.end() && !it->is_null()) {
        record.score = CallScore::fromJSON(*it);
        if (!record.score) return std::nullopt;
    }
    return record;
}

nlohmann::json MicRecord::dictionaryToJSON(const std::map<std::string, MicRecord>& records) {
    return RecordsByDevice::encode(records);
}

std::map<std::string, MicRecord> MicRecord::dictionaryFromJSON(const nlohmann::json& json) {
    // Unreadable records are dropped first, then only the `kept` newest stay, so a stored object
    // with more records is cut on reading.
    return newest(RecordsByDevice::decode<MicRecord>(json));
}

} // namespace talvane
