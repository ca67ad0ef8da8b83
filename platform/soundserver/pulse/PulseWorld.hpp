#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvane::hal {

// What the sound server told us about one of its objects, copied out of the
// libpulse info records so it can be read without the main loop's lock.
using PulseProperties = std::map<std::string, std::string>;

struct PulsePort {
    std::string name{};
    int type = 0;             // pa_device_port_type_t
    bool unavailable = false; // PA_PORT_AVAILABLE_NO
    bool operator==(const PulsePort&) const = default;
};

// A source or a sink. Every member of these records has an initializer, so a
// record may name only the fields that matter (PulseDevice{.index = 1}).
struct PulseDevice {
    uint32_t index = 0;
    std::string name{};
    std::string description{};
    std::string driver{};
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool isMonitor = false;          // a source that only mirrors a sink's output
    std::string monitorSourceName{}; // sinks: the name of their monitor source
    bool muted = false;
    std::vector<uint32_t> volume{}; // per channel, PA_VOLUME_NORM = 100 %
    bool decibelVolume = false;
    std::optional<PulsePort> activePort{};
    PulseProperties properties{};
    bool operator==(const PulseDevice&) const = default;
};

// A source-output (recording) or a sink-input (playback).
struct PulseStream {
    uint32_t index = 0;
    uint32_t client = UINT32_MAX; // PA_INVALID_INDEX for a module's own stream
    uint32_t device = UINT32_MAX; // the source or sink it is connected to
    bool corked = false;
    std::string resampleMethod{};
    PulseProperties properties{};
    bool operator==(const PulseStream&) const = default;
};

struct PulseClient {
    uint32_t index = 0;
    PulseProperties properties{};
    bool operator==(const PulseClient&) const = default;
};

// The mirror of one server. `connected` is false while there is no server or
// while the first listing after a connect is still arriving; the world is
// then empty.
struct PulseWorld {
    bool connected = false;
    std::string defaultSourceName;
    std::string defaultSinkName;
    std::map<uint32_t, PulseDevice> sources;
    std::map<uint32_t, PulseDevice> sinks;
    std::map<uint32_t, PulseStream> sourceOutputs;
    std::map<uint32_t, PulseStream> sinkInputs;
    std::map<uint32_t, PulseClient> clients;
    bool operator==(const PulseWorld&) const = default;

    const PulseDevice* sourceNamed(const std::string& name) const;
    const PulseDevice* sinkNamed(const std::string& name) const;
    // The process id a stream belongs to: its own application.process.id,
    // else its client's; none for a server module's own streams.
    std::optional<int32_t> pidOf(const PulseStream& stream) const;
    // A property of the stream, else of its client.
    std::optional<std::string> streamProperty(const PulseStream& stream, const std::string& key) const;
};

} // namespace talvane::hal
