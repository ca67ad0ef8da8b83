#pragma once

#include "platform/soundserver/AudioHardware.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace talvane::hal {

// Our object ids for what the server and the program know by name: devices by
// their name, processes by their pid, taps and aggregates by their uid. A key
// keeps its id for as long as it is known, also across a server restart;
// what is forgotten gets a new id should it come back, so that the table holds
// only what is live in a program that runs for weeks.
//
// Not thread-safe: the backend guards it.
class PulseObjectIDs {
public:
    enum class Kind { source, sink, process, tap, aggregate };
    using Key = std::pair<Kind, std::string>;

    ObjectID idFor(Kind kind, const std::string& name);
    std::optional<Key> keyOf(ObjectID id) const;
    void forget(ObjectID id);

    // The ids of the processes known now.
    std::vector<ObjectID> processes() const;
    // Forgets every process whose pid is not in `live` and whose id is not in
    // `kept`.
    void keepProcesses(const std::set<std::int32_t>& live, const std::set<ObjectID>& kept);

    std::size_t size() const { return keys_.size(); }

private:
    std::map<Key, ObjectID> ids_;
    std::map<ObjectID, Key> keys_;
    ObjectID next_ = systemObject + 1;
};

} // namespace talvane::hal
