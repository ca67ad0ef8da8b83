#pragma once

#include "platform/soundserver/pulse/PulseWorld.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

struct pa_client_info;
struct pa_sink_info;
struct pa_sink_input_info;
struct pa_source_info;
struct pa_source_output_info;

namespace talvane::hal {

// The world as the server's answers and removals describe it, and what it
// takes to keep it true: an answer that arrives after its object was removed
// must not bring the object back.
//
// The server answers a connection's queries in the order they were asked, so
// an answer can only be late if its query was asked before the removal. A
// removed object is remembered until every query asked before its removal has
// ended, and no longer: a program that runs for weeks keeps no list of every
// stream it ever saw, and an index the server hands out again is heard of.
//
// Not thread-safe: the connection guards it.
class PulseMirror {
public:
    enum class Facility { server, source, sink, sourceOutput, sinkInput, client };
    enum class EventKind { added, changed, removed, lost, ready };
    struct Event {
        EventKind kind;
        Facility facility = Facility::server;
        uint32_t index = UINT32_MAX;
        std::string name{}; // sources and sinks: the device's name
        bool operator==(const Event&) const = default;
    };

    const PulseWorld& world() const { return world_; }
    PulseWorld& world() { return world_; }

    // A query about objects (one of them, or a whole list) was sent; it ends
    // when its last answer, or its error, arrived.
    void asked() { ++asked_; }
    void ended();

    // Each returns the event to announce: none before the first listing is
    // complete, for a record that did not change, or for a late answer.
    // Info is the answer about one source, sink, source output, sink input or client.
    template <class Info>
    std::optional<Event> apply(const Info& info);
    std::optional<Event> erase(Facility facility, uint32_t index);

    // The server is gone: an empty world, and nothing asked.
    void clear();

    // Removed objects still waiting for the queries asked before them.
    std::size_t remembered() const { return removed_.size(); }

private:
    PulseWorld world_;
    std::uint64_t asked_ = 0;
    std::uint64_t ended_ = 0;
    // By object: the number of queries asked when it was removed.
    std::map<std::pair<Facility, uint32_t>, std::uint64_t> removed_;
};

} // namespace talvane::hal
