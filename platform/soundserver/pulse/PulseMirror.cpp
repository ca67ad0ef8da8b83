/*
 * Turns libpulse answers about sources, sinks, source outputs, sink inputs and clients into the
 * mirror's records, and keeps the world's tables in step with answers and removals. A compile-time
 * list of kinds ties each answer type to its facility and its table in PulseWorld, so apply and
 * erase reach the right table by walking that list. apply stores a fresh record and yields an
 * added or changed event, and erase drops one and yields a removed event; both stay silent until
 * the world is connected. The asked and ended counts decide how long a removed object is
 * remembered, so that a late answer about it is dropped; clear resets all of it.
 */
#include "platform/soundserver/pulse/PulseMirror.hpp"

#include <pulse/pulseaudio.h>

#include <tuple>
#include <type_traits>

namespace talvane::hal {

namespace {

// Copies every key whose value pa_proplist_gets returns as text; other keys are left out, and a
// null list gives an empty map.
PulseProperties properties(const pa_proplist* list) {
    PulseProperties out;
    if (!list) return out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(const_cast<pa_proplist*>(list), &state))
        if (const char* value = pa_proplist_gets(list, key)) out[key] = value;
    return out;
}

// Null C strings from the server become empty strings, so records copy and compare without null
// checks.
std::string text(const char* s) { return s ? s : ""; }

std::vector<uint32_t> volumes(const pa_cvolume& volume) {
    std::vector<uint32_t> out;
    // Bounded by PA_CHANNELS_MAX as well as by the channel count, so a count larger than the
    // values array never reads past it.
    for (uint8_t i = 0; i < volume.channels && i < PA_CHANNELS_MAX; ++i) out.push_back(volume.values[i]);
    return out;
}

template <class Port>
std::optional<PulsePort> port(const Port* port) {
    if (!port) return std::nullopt;
    // Only PA_PORT_AVAILABLE_NO marks the port unplugged; an unknown availability counts as
    // plugged.
    return PulsePort{text(port->name), static_cast<int>(port->type), port->available == PA_PORT_AVAILABLE_NO};
}

// What sources and sinks share; `decibelFlag` is the kind's own flag for a volume in decibels.
template <class Info>
PulseDevice device(const Info& i, unsigned decibelFlag) {
    PulseDevice d;
    d.index = i.index;
    d.name = text(i.name);
    d.description = text(i.description);
    d.driver = text(i.driver);
    d.rate = i.sample_spec.rate;
    d.channels = i.sample_spec.channels;
    d.muted = i.mute != 0;
    d.volume = volumes(i.volume);
    d.decibelVolume = (static_cast<unsigned>(i.flags) & decibelFlag) != 0;
    d.activePort = port(i.active_port);
    d.properties = properties(i.proplist);
    return d;
}

// How an answer becomes the mirror's record of it.
PulseDevice record(const pa_source_info& i) {
    PulseDevice d = device(i, PA_SOURCE_DECIBEL_VOLUME);
    // A source that names the sink it monitors is a monitor; PA_INVALID_INDEX means it monitors
    // none.
    d.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
    return d;
}

PulseDevice record(const pa_sink_info& i) {
    PulseDevice d = device(i, PA_SINK_DECIBEL_VOLUME);
    d.monitorSourceName = text(i.monitor_source_name);
    return d;
}

PulseStream record(const pa_source_output_info& i) {
    return PulseStream{i.index, i.client, i.source, i.corked != 0, text(i.resample_method), properties(i.proplist)};
}

PulseStream record(const pa_sink_input_info& i) {
    return PulseStream{i.index, i.client, i.sink, i.corked != 0, text(i.resample_method), properties(i.proplist)};
}

PulseClient record(const pa_client_info& i) { return PulseClient{i.index, properties(i.proplist)}; }

// A kind of object the mirror keeps: the answer that describes one, its
// facility, and the table of the world its records live in.
template <class Info, PulseMirror::Facility kind, auto member>
struct Kind {
    using Answer = Info;
    static constexpr PulseMirror::Facility facility = kind;
    // `member` is a pointer to a PulseWorld member, so `world.*member` is a reference to that
    // kind's table.
    static auto& table(PulseWorld& world) { return world.*member; }
};

using Kinds = std::tuple<Kind<pa_source_info, PulseMirror::Facility::source, &PulseWorld::sources>,
                         Kind<pa_sink_info, PulseMirror::Facility::sink, &PulseWorld::sinks>,
                         Kind<pa_source_output_info, PulseMirror::Facility::sourceOutput, &PulseWorld::sourceOutputs>,
                         Kind<pa_sink_input_info, PulseMirror::Facility::sinkInput, &PulseWorld::sinkInputs>,
                         Kind<pa_client_info, PulseMirror::Facility::client, &PulseWorld::clients>>;

template <class F>
void forEachKind(F&& f) {
    // Builds the tuple of empty tags and calls `f` once per kind, in the tuple's order; the tag's
    // type carries the kind.
    std::apply([&](auto... kinds) { (f(kinds), ...); }, Kinds{});
}

// Sources and sinks are announced with their device's name.
template <class Record>
std::string nameOf(const Record& record) {
    // Only device records have a name to announce; streams and clients give an empty one.
    if constexpr (std::is_same_v<Record, PulseDevice>) return record.name;
    return {};
}

} // namespace

// Exactly one kind has `Info` as its answer, so the body below is compiled for that kind alone.
template <class Info>
std::optional<PulseMirror::Event> PulseMirror::apply(const Info& info) {
    std::optional<Event> event;
    forEachKind([&](auto kind) {
        using K = decltype(kind);
        if constexpr (std::is_same_v<typename K::Answer, Info>) {
            if (removed_.count({K::facility, info.index})) return; // a late answer about an object already removed
            auto fresh = record(info);
            auto& table = K::table(world_);
            const auto it = table.find(info.index);
            const bool added = it == table.end();
            // An unchanged record is neither rewritten nor announced, so a repeated answer about
            // the same state makes no event.
            if (!added && it->second == fresh) return;
            // Taken before the record is moved into the table.
            std::string name = nameOf(fresh);
            table[info.index] = std::move(fresh);
            // Records are stored before the first listing completes, but they are announced only
            // once connected.
            if (world_.connected)
                event = Event{added ? EventKind::added : EventKind::changed, K::facility, info.index, name};
        }
    });
    return event;
}

// The template is defined only here, so the five answer types are instantiated explicitly.
template std::optional<PulseMirror::Event> PulseMirror::apply(const pa_source_info&);
template std::optional<PulseMirror::Event> PulseMirror::apply(const pa_sink_info&);
template std::optional<PulseMirror::Event> PulseMirror::apply(const pa_source_output_info&);
template std::optional<PulseMirror::Event> PulseMirror::apply(const pa_sink_input_info&);
template std::optional<PulseMirror::Event> PulseMirror::apply(const pa_client_info&);

// Example: removed when 5 queries were asked and 3 had ended, the object is kept in removed_ with
// 5 until ended_ reaches 5. It is remembered even when it was never in the table.
std::optional<PulseMirror::Event> PulseMirror::erase(Facility facility, uint32_t index) {
    // Only a query still on its way can bring a late answer.
    if (ended_ < asked_) removed_[{facility, index}] = asked_;
    std::optional<Event> event;
    forEachKind([&](auto kind) {
        using K = decltype(kind);
        // The facility is known only at run time, so each kind is compared in turn.
        if (K::facility != facility) return;
        auto& table = K::table(world_);
        const auto it = table.find(index);
        if (it == table.end()) return;
        // The name is read before the entry is erased.
        std::string name = nameOf(it->second);
        table.erase(it);
        if (world_.connected) event = Event{EventKind::removed, facility, index, std::move(name)};
    });
    return event;
}

void PulseMirror::ended() {
    // Guarded so that an ended with nothing asked, as after clear, never pushes ended_ past
    // asked_.
    if (ended_ < asked_) ++ended_;
    // Answers come in the order asked: once as many queries have ended as had
    // been asked at a removal, none asked before it is left.
    for (auto it = removed_.begin(); it != removed_.end();)
        it = it->second <= ended_ ? removed_.erase(it) : std::next(it);
}

void PulseMirror::clear() {
    world_ = PulseWorld{};
    removed_.clear();
    asked_ = 0;
    ended_ = 0;
}

} // namespace talvane::hal
