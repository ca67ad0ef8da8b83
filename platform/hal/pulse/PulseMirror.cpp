/*
 * Keeps a local copy of the sound server's sources, sinks, record streams, playback streams and
 * clients, built from the info records the server sends, and turns each change into at most one
 * event. Each apply overload picks a Table specialisation, which names the map in world_ and the
 * converter for that info type. applyRecord stores the converted record and reports added or
 * changed only when it differs from the stored one and the mirror is connected. erase drops an
 * object and, while queries counted in asked_ have not all ended, keeps a tombstone so a late
 * answer cannot bring the object back. ended retires those tombstones, and clear resets
 * everything.
 */
#include "platform/hal/pulse/PulseMirror.hpp"

#include <pulse/pulseaudio.h>

#include <type_traits>

namespace talvane::hal {

namespace {

// Copies every key whose value pa_proplist_gets returns as a string and skips the others. A null
// list gives an empty map. The opaque state pointer carries the iteration between calls.
PulseProperties properties(const pa_proplist* list) {
    PulseProperties out;
    if (!list) return out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(const_cast<pa_proplist*>(list), &state))
        if (const char* value = pa_proplist_gets(list, key)) out[key] = value;
    return out;
}

// Maps null to the empty string, since a std::string cannot be built from a null pointer.
std::string text(const char* s) { return s ? s : ""; }

// Gives one entry per channel, capped at PA_CHANNELS_MAX so a bad channel count never reads past
// values. Example: a stereo volume gives two elements.
std::vector<uint32_t> volumes(const pa_cvolume& volume) {
    std::vector<uint32_t> out;
    for (uint8_t i = 0; i < volume.channels && i < PA_CHANNELS_MAX; ++i) out.push_back(volume.values[i]);
    return out;
}

// Serves both source and sink port info, which share these fields. The flag is set only when the
// port is known to be unavailable, so an unknown availability counts as available.
template <class Port>
std::optional<PulsePort> port(const Port* port) {
    if (!port) return std::nullopt;
    return PulsePort{text(port->name), static_cast<int>(port->type), port->available == PA_PORT_AVAILABLE_NO};
}

// isMonitor is set when the source monitors some sink. Sink records do not set it and fill
// monitorSourceName instead.
PulseDevice device(const pa_source_info& i) {
    PulseDevice d;
    d.index = i.index;
    d.name = text(i.name);
    d.description = text(i.description);
    d.driver = text(i.driver);
    d.rate = i.sample_spec.rate;
    d.channels = i.sample_spec.channels;
    d.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
    d.muted = i.mute != 0;
    d.volume = volumes(i.volume);
    d.decibelVolume = (i.flags & PA_SOURCE_DECIBEL_VOLUME) != 0;
    d.activePort = port(i.active_port);
    d.properties = properties(i.proplist);
    return d;
}

PulseDevice device(const pa_sink_info& i) {
    PulseDevice d;
    d.index = i.index;
    d.name = text(i.name);
    d.description = text(i.description);
    d.driver = text(i.driver);
    d.rate = i.sample_spec.rate;
    d.channels = i.sample_spec.channels;
    d.monitorSourceName = text(i.monitor_source_name);
    d.muted = i.mute != 0;
    d.volume = volumes(i.volume);
    d.decibelVolume = (i.flags & PA_SINK_DECIBEL_VOLUME) != 0;
    d.activePort = port(i.active_port);
    d.properties = properties(i.proplist);
    return d;
}

// The third field is the device the stream is attached to: the source for a record stream, the
// sink for a playback stream.
PulseStream stream(const pa_source_output_info& i) {
    return PulseStream{i.index, i.client, i.source, i.corked != 0, text(i.resample_method), properties(i.proplist)};
}

PulseStream stream(const pa_sink_input_info& i) {
    return PulseStream{i.index, i.client, i.sink, i.corked != 0, text(i.resample_method), properties(i.proplist)};
}

PulseClient client(const pa_client_info& i) { return PulseClient{i.index, properties(i.proplist)}; }

// Where each facility's records live in the mirror.
template <class Info>
struct Table;
// An info type without a specialisation here does not compile with applyRecord.
template <>
struct Table<pa_source_info> {
    static auto& of(PulseWorld& w) { return w.sources; }
    static PulseDevice make(const pa_source_info& i) { return device(i); }
};
template <>
struct Table<pa_sink_info> {
    static auto& of(PulseWorld& w) { return w.sinks; }
    static PulseDevice make(const pa_sink_info& i) { return device(i); }
};
template <>
struct Table<pa_source_output_info> {
    static auto& of(PulseWorld& w) { return w.sourceOutputs; }
    static PulseStream make(const pa_source_output_info& i) { return stream(i); }
};
template <>
struct Table<pa_sink_input_info> {
    static auto& of(PulseWorld& w) { return w.sinkInputs; }
    static PulseStream make(const pa_sink_input_info& i) { return stream(i); }
};
template <>
struct Table<pa_client_info> {
    static auto& of(PulseWorld& w) { return w.clients; }
    static PulseClient make(const pa_client_info& i) { return client(i); }
};

} // namespace

// Returns nothing in three cases: for an index erased while an older query was in flight, for a
// record equal to the stored one, and while disconnected. In the last case the record is still
// stored, so the world is complete once connected. Example: a sink with index 7 seen for the first
// time gives added, the same record again gives nothing, and a changed volume gives changed.
template <class Info>
std::optional<PulseMirror::Event> PulseMirror::applyRecord(Facility facility, const Info& info) {
    if (removed_.count({facility, info.index})) return std::nullopt; // a late answer about an object already removed
    auto record = Table<Info>::make(info);
    std::string name;
    // The name is copied before the move below empties record. Streams and clients leave it empty.
    if constexpr (std::is_same_v<decltype(record), PulseDevice>) name = record.name;
    auto& table = Table<Info>::of(world_);
    auto it = table.find(info.index);
    const bool added = it == table.end();
    // An unchanged repeat is dropped, so listeners see only real changes.
    if (!added && it->second == record) return std::nullopt;
    table[info.index] = std::move(record);
    if (!world_.connected) return std::nullopt;
    return Event{added ? EventKind::added : EventKind::changed, facility, info.index, name};
}

std::optional<PulseMirror::Event> PulseMirror::apply(const pa_source_info& info) {
    return applyRecord(Facility::source, info);
}
std::optional<PulseMirror::Event> PulseMirror::apply(const pa_sink_info& info) {
    return applyRecord(Facility::sink, info);
}
std::optional<PulseMirror::Event> PulseMirror::apply(const pa_source_output_info& info) {
    return applyRecord(Facility::sourceOutput, info);
}
std::optional<PulseMirror::Event> PulseMirror::apply(const pa_sink_input_info& info) {
    return applyRecord(Facility::sinkInput, info);
}
std::optional<PulseMirror::Event> PulseMirror::apply(const pa_client_info& info) {
    return applyRecord(Facility::client, info);
}

// The tombstone remembers asked_ at the moment of removal. Example: with asked_ 5 and ended_ 3,
// the tombstone holds 5. Answers to queries 4 and 5 may still describe the object, so applyRecord
// ignores it until ended_ reaches 5.
std::optional<PulseMirror::Event> PulseMirror::erase(Facility facility, uint32_t index) {
    // Only a query still on its way can bring a late answer.
    if (ended_ < asked_) removed_[{facility, index}] = asked_;
    std::string name;
    std::size_t count = 0;
    // Devices are removed by hand so their name can go into the event. The other maps are erased
    // directly and give their count.
    auto take = [&](std::map<uint32_t, PulseDevice>& devices) {
        if (auto it = devices.find(index); it != devices.end()) {
            name = it->second.name;
            devices.erase(it);
            return std::size_t{1};
        }
        return std::size_t{0};
    };
    switch (facility) {
        case Facility::source:
            count = take(world_.sources);
            break;
        case Facility::sink:
            count = take(world_.sinks);
            break;
        case Facility::sourceOutput:
            count = world_.sourceOutputs.erase(index);
            break;
        case Facility::sinkInput:
            count = world_.sinkInputs.erase(index);
            break;
        case Facility::client:
            count = world_.clients.erase(index);
            break;
        // The server has no map in world_, so its removal never yields an event.
        case Facility::server:
            break;
    }
    // Erasing an unknown index, or any removal while disconnected, gives no event. The tombstone
    // is recorded either way.
    if (count == 0 || !world_.connected) return std::nullopt;
    return Event{EventKind::removed, facility, index, name};
}

// Each call marks one more query as answered, then drops every tombstone whose recorded count has
// been reached. Example: with a tombstone at 5, ended_ goes to 4 and then to 5, and the tombstone
// is removed on the second call.
void PulseMirror::ended() {
    // ended_ never passes asked_, so a surplus call cannot retire tombstones for queries not yet
    // asked.
    if (ended_ < asked_) ++ended_;
    // Answers come in the order asked: once as many queries have ended as had
    // been asked at a removal, none asked before it is left.
    for (auto it = removed_.begin(); it != removed_.end();)
        it = it->second <= ended_ ? removed_.erase(it) : std::next(it);
}

// Resets world_, the tombstones and both counters together, since tombstones keyed on old asked_
// counts would mean nothing against counts starting again at zero.
void PulseMirror::clear() {
    world_ = PulseWorld{};
    removed_.clear();
    asked_ = 0;
    ended_ = 0;
}

} // namespace talvane::hal
