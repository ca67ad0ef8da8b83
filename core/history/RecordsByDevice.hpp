#pragma once

#include "platform/json/JsonWriter.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

// Per-microphone records as the settings store keeps them: one JSON object
// keyed by device uid (mic records, tone baselines). Each record is read and
// written on its own, so one that is damaged or cannot be written costs only
// itself, never the records of every other microphone.
namespace talvane::RecordsByDevice {

// Records that T::fromJSON refuses are left out; anything but an object gives none.
template <class T>
std::map<std::string, T> decode(const nlohmann::json& json) {
    std::map<std::string, T> records;
    if (!json.is_object()) return records;
    for (auto it = json.begin(); it != json.end(); ++it)
        if (auto record = T::fromJSON(it.value())) records.insert_or_assign(it.key(), std::move(*record));
    return records;
}

// Records (or uids) with no JSON form, such as a number that is not finite,
// are left out.
template <class T>
nlohmann::json encode(const std::map<std::string, T>& records) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [uid, record] : records) {
        nlohmann::json value = record.toJSON();
        if (JsonWriter::write(nlohmann::json{{uid, value}})) json[uid] = std::move(value);
    }
    return json;
}

} // namespace talvane::RecordsByDevice
