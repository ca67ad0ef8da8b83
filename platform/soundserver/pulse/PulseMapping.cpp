/*
 * Turns mirrored devices and streams into the codes and values the rest of the program uses.
 * Transport and data-source codes come from the bus, api and port; sample rates are checked for
 * sense. Channel volumes are converted both ways between libpulse's PA_VOLUME_NORM-based integers,
 * a scalar from 0 to 1 and decibels. Volume writes scale every channel toward a new mean, so the
 * ratio between channels stays the same.
 */
#include "platform/soundserver/pulse/PulseMapping.hpp"

#include "platform/soundserver/Codes.hpp"

#include <pulse/def.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace talvane::hal {

namespace PulseMapping {

namespace {

std::string property(const PulseDevice& device, const char* key) {
    auto it = device.properties.find(key);
    return it == device.properties.end() ? std::string{} : it->second;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Case-insensitive only on the text side: part must already be in lower case.
bool contains(const std::string& text, const char* part) { return lower(text).find(part) != std::string::npos; }

bool isEchoCancelOrCombine(const PulseDevice& device) {
    for (const std::string& s : {device.driver, device.name})
        if (contains(s, "echo-cancel") || contains(s, "echo_cancel") || contains(s, "combine")) return true;
    // PipeWire names every device's driver "PipeWire" and keeps the name the
    // user gave; the filter's nodes share a group named after it.
    const std::string group = property(device, "node.group");
    return group.starts_with("echo-cancel-") || group.starts_with("combine-sink-");
}

} // namespace

// Checks run in order and the first match wins: a sink's HDMI or DisplayPort port, then USB,
// Bluetooth, echo-cancel or combine filters, no api (virtual), and PCI, platform or bus-less ALSA
// (built-in). Anything else gets "othr". A USB device with api alsa therefore returns usb.
std::uint32_t transport(const PulseDevice& device, bool isSink) {
    const std::string bus = property(device, "device.bus");
    const std::string api = property(device, "device.api");
    if (isSink && device.activePort) {
        // A display's speakers are reported by the port they play through.
        if (device.activePort->type == PA_DEVICE_PORT_TYPE_HDMI || contains(device.activePort->name, "hdmi"))
            return TransportCode::hdmi;
        if (contains(device.activePort->name, "displayport")) return TransportCode::displayPort;
    }
    if (bus == "usb") return TransportCode::usb;
    if (bus == "bluetooth" || api == "bluez5" || api == "bluez") return TransportCode::bluetooth;
    if (isEchoCancelOrCombine(device)) return TransportCode::aggregate;
    if (api.empty()) return TransportCode::virtualDevice; // null sinks, remaps, pipes
    if (bus == "pci" || bus == "platform" || (api == "alsa" && bus.empty())) return TransportCode::builtIn;
    return fourCC("othr");
}

// A device without an active port counts as alive.
bool isAlive(const PulseDevice& device) { return !(device.activePort && device.activePort->unavailable); }

std::optional<std::uint32_t> dataSource(const PulseDevice& sink) {
    if (!sink.activePort) return std::nullopt;
    const auto& port = *sink.activePort;
    if (port.type == PA_DEVICE_PORT_TYPE_HEADPHONES || port.type == PA_DEVICE_PORT_TYPE_HEADSET ||
        contains(port.name, "headphones"))
        return DataSource::headphones;
    return DataSource::speakers;
}

std::optional<double> sampleRate(const PulseDevice& device) {
    const double rate = device.rate;
    // Zero, negative, NaN or infinite rates give no value.
    if (!std::isfinite(rate) || rate <= 0) return std::nullopt;
    return rate;
}

namespace {
std::optional<double> average(const std::vector<std::uint32_t>& volume) {
    if (volume.empty()) return std::nullopt;
    double sum = 0;
    for (auto v : volume) sum += v;
    return sum / volume.size();
}
} // namespace

std::optional<float> scalarVolume(const std::vector<std::uint32_t>& volume) {
    auto avg = average(volume);
    if (!avg) return std::nullopt;
    // With PA_VOLUME_NORM at 65536, channels 65536 and 32768 average 49152, which gives 0.75. An
    // average above the norm is clamped to 1.
    return static_cast<float>(std::clamp(*avg / PA_VOLUME_NORM, 0.0, 1.0));
}

std::optional<float> decibels(const std::vector<std::uint32_t>& volume) {
    auto avg = average(volume);
    if (!avg) return std::nullopt;
    // The mean is rounded to a pa_volume_t. Silence gives minus infinity dB, which becomes
    // minimumDB.
    const double db = pa_sw_volume_to_dB(static_cast<pa_volume_t>(std::lround(*avg)));
    return static_cast<float>(std::isfinite(db) ? std::max(db, minimumDB) : minimumDB);
}

std::pair<double, double> decibelRange(const std::vector<std::uint32_t>& volume) {
    auto db = decibels(volume);
    // The upper end is the current level when it is above 0 dB, so a boosted device still lies
    // inside its own range.
    return {minimumDB, std::max(0.0, db ? double(*db) : 0.0)};
}

namespace {
// Channel volumes whose mean is `target`, keeping the balance between them.
// A channel is not lifted above 100 %, so near full volume the mean may stay
// below the target.
std::vector<std::uint32_t> withMean(const std::vector<std::uint32_t>& current, double target) {
    auto avg = average(current);
    // An empty input still yields one channel, set to target.
    std::vector<std::uint32_t> out(std::max<size_t>(current.size(), 1));
    for (size_t i = 0; i < out.size(); ++i) {
        // Each channel is scaled by target/mean. Channels 40000 and 20000 (mean 30000) at target
        // 45000 become 60000 and 30000.
        double v = avg && *avg > 0 ? current[i] * (target / *avg) : target;
        // Keeping the balance never lifts a channel above 100 % that was not already.
        if (i < current.size()) v = std::min<double>(v, std::max<double>(PA_VOLUME_NORM, current[i]));
        out[i] = static_cast<std::uint32_t>(std::lround(std::clamp<double>(v, 0.0, PA_VOLUME_MAX)));
    }
    return out;
}
} // namespace

std::optional<std::vector<std::uint32_t>> scalarWrite(const std::vector<std::uint32_t>& current, float value) {
    if (current.empty()) return std::nullopt;
    const double v = std::isnan(value) ? 0.0 : std::clamp<double>(value, 0.0, 1.0);
    auto avg = average(current);
    // Asking for full volume on a device already boosted above 100 % gives no write, so a scalar
    // of 1 does not pull the boost down.
    if (v >= 1.0 && avg && *avg > PA_VOLUME_NORM) return std::nullopt;
    return withMean(current, v * PA_VOLUME_NORM);
}

std::vector<std::uint32_t> decibelWrite(const std::vector<std::uint32_t>& current, float decibels) {
    // NaN and any value under minimumDB both map to minimumDB.
    const double db = std::isnan(decibels) ? minimumDB : std::max<double>(decibels, minimumDB);
    return withMean(current, std::min<double>(pa_sw_volume_from_dB(db), PA_VOLUME_MAX));
}

bool takesInput(const PulseWorld& world, const PulseStream& stream) {
    // Corked streams, and streams on unknown or monitor sources, do not count as taking input.
    if (stream.corked) return false;
    auto source = world.sources.find(stream.device);
    if (source == world.sources.end() || source->second.isMonitor) return false;
    // Volume controls draw their level meters from peak-detect streams:
    // PulseAudio reports them with the resampler "peaks", PipeWire with the
    // property resample.peaks.
    if (stream.resampleMethod == "peaks") return false;
    if (auto p = stream.properties.find("resample.peaks"); p != stream.properties.end() && p->second == "true")
        return false;
    return true;
}

} // namespace PulseMapping

} // namespace talvane::hal
