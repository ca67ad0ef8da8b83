#pragma once

#include "platform/soundserver/Codes.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace talvane::hal {

// Identifies one IO procedure registration; 0 is none.
using IOProcID = std::uint64_t;

// 'slay': the channel count of each stream buffer of one scope.
struct StreamConfiguration {
    std::vector<std::uint32_t> channelsPerBuffer{};
    bool operator==(const StreamConfiguration&) const = default;
};

// 'vdb#': a range of values, minimum then maximum.
struct ValueRange {
    double minimum = 0;
    double maximum = 0;
    bool operator==(const ValueRange&) const = default;
};

// 'suse': which streams of one scope an IO procedure uses (1 = on, 0 = off).
struct StreamUsage {
    IOProcID procID = 0;
    std::vector<std::uint32_t> streamIsOn{};
    bool operator==(const StreamUsage&) const = default;
};

// 'tfmt': the format of a stream; the program reads only the sample rate.
struct StreamDescription {
    double sampleRate = 0;
    std::uint32_t formatID = fourCC("lpcm");
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 4;
    std::uint32_t framesPerPacket = 1;
    std::uint32_t bytesPerFrame = 4;
    std::uint32_t channelsPerFrame = 1;
    std::uint32_t bitsPerChannel = 32;
    bool operator==(const StreamDescription&) const = default;
};

// The value of one property. Each selector has one alternative (Codes.hpp says
// which); a read that finds another alternative answers badPropertySize.
using PropertyValue =
    std::variant<std::monostate, std::uint32_t, std::int32_t, float, double, std::string, std::vector<ObjectID>,
                 StreamConfiguration, ValueRange, StreamUsage, StreamDescription>;

// The extra argument of a few reads: a UID ('uidd'), a pid ('id2p') or an IO
// procedure ('suse').
using PropertyQualifier = std::variant<std::monostate, std::string, std::int32_t, IOProcID>;

// The size in bytes a value has in the platform's record layout: 4 for 32-bit
// values and per object id, 8 for a double or a string reference, 8 + 16 per
// buffer for a stream configuration, 16 for a range, 12 + 4 per stream for a
// stream usage, 40 for a stream description.
std::uint32_t byteSize(const PropertyValue& value);

} // namespace talvane::hal
