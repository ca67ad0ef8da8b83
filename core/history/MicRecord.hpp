#pragma once

#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/PartRating.hpp"
#include "platform/time/Calendar.hpp"
#include "platform/time/Date.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// The last mic check of one microphone, kept by the device's uid so the mic
// picker can show its score and tell when it no longer describes the mic.
struct MicRecord {
    Date date;                        // when the check finished
    std::optional<float> inputVolume; // 0 to 1 at the check; none when unknown
    double sampleRate = 0;            // Hz at the check
    std::vector<PartRating> parts;    // never with their findings
    std::optional<CallScore> score;

    static constexpr std::size_t kept = 20;

    // The record with each part rating stored without its finding.
    static MicRecord make(Date date, std::optional<float> inputVolume, double sampleRate,
                          const std::vector<PartRating>& parts, std::optional<CallScore> score);

    // The records with this one stored under uid (replacing that mic's older
    // record) and, past `kept`, only the newest `kept` left.
    static std::map<std::string, MicRecord> storing(MicRecord record, const std::string& uid,
                                                    std::map<std::string, MicRecord> records);

    // Exactly one of the two is known, or both differ by 0.01 or more.
    static bool volumeMoved(std::optional<float> a, std::optional<float> b);
    // The input volume moved or the sample rate differs at all since the check.
    bool isStale(std::optional<float> inputVolume, double sampleRate) const;
    static bool isStale(std::optional<float> recordVolume, double recordRate, std::optional<float> nowVolume,
                        double nowRate);

    // "Checked today at 9:05 AM", "Checked Mar 1 at 9:05 AM".
    std::string checkedWords(Date now, const Calendar& calendar, const Locale& locale) const;

    // {"date","inputVolume"?,"parts","sampleRate","score"?}; the date as seconds
    // since the reference date. "date", "sampleRate" and "parts" are required.
    nlohmann::json toJSON() const;
    static std::optional<MicRecord> fromJSON(const nlohmann::json& json);

    // The settings store's form of all records: an object keyed by uid. Each
    // record is read and written on its own: a record that cannot be read or
    // written is left out, never the others; reading keeps the `kept` newest.
    static nlohmann::json dictionaryToJSON(const std::map<std::string, MicRecord>& records);
    static std::map<std::string, MicRecord> dictionaryFromJSON(const nlohmann::json& json);

    bool operator==(const MicRecord&) const = default;
};

} // namespace talvane
