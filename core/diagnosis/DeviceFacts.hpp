#pragma once

#include "core/diagnosis/Transport.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace talvane {

// An input device as the system reports it at one moment.
struct DeviceFacts {
    std::string uid;  // persistent identifier; the key of every per-device record
    std::string name; // as the system shows it
    Transport transport = Transport::other;
    double sampleRate = 0; // Hz, nominal
    int channelCount = 0;  // input channels
    bool muted = false;    // every input mute control reads on
    bool alive = true;     // the system does not report it dead

    // "the mic" at 48 kHz, one channel: stands in where no device is known.
    static const DeviceFacts& unknown();

    // The rate cannot carry more than 8 kHz of sound (at most 16000 Hz). A rate
    // that is not known (0, negative, not finite) says nothing about the band.
    bool isBandLimited() const;
    // Built-in or USB: a microphone that carries the full band.
    bool isFullBandMic() const;

    // {"alive","channelCount","muted","name","sampleRate","transport","uid"}; all
    // seven always written, all required (with their types) when reading.
    nlohmann::json toJSON() const;
    static std::optional<DeviceFacts> fromJSON(const nlohmann::json& json);

    bool operator==(const DeviceFacts&) const = default;
};

} // namespace talvane
