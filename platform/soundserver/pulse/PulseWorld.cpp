/*
 * Looks things up in a PulseWorld snapshot: devices by name, and a stream's properties, which fall
 * back to its client's when the stream lacks one.
 */
#include "platform/soundserver/pulse/PulseWorld.hpp"

#include <charconv>

namespace talvane::hal {

namespace {

// Scans in index order, so among devices with the same name the lowest index wins. An unknown name
// gives null.
const PulseDevice* named(const std::map<uint32_t, PulseDevice>& devices, const std::string& name) {
    for (const auto& [index, device] : devices)
        if (device.name == name) return &device;
    return nullptr;
}

} // namespace

const PulseDevice* PulseWorld::sourceNamed(const std::string& name) const { return named(sources, name); }

const PulseDevice* PulseWorld::sinkNamed(const std::string& name) const { return named(sinks, name); }

std::optional<std::string> PulseWorld::streamProperty(const PulseStream& stream, const std::string& key) const {
    if (auto it = stream.properties.find(key); it != stream.properties.end()) return it->second;
    // When the stream's client is not in clients, only the stream's own properties are consulted.
    if (auto client = clients.find(stream.client); client != clients.end())
        if (auto it = client->second.properties.find(key); it != client->second.properties.end()) return it->second;
    return std::nullopt;
}

std::optional<int32_t> PulseWorld::pidOf(const PulseStream& stream) const {
    auto text = streamProperty(stream, "application.process.id");
    if (!text || text->empty()) return std::nullopt;
    int32_t pid = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, pid);
    // A client may put anything in its property list: only a whole, positive
    // number is a process id.
    if (ec != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

} // namespace talvane::hal
