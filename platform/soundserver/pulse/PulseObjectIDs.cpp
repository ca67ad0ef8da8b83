/*
 * Hands out ObjectIDs for (kind, name) keys and keeps two maps in step: ids_ from key to id and
 * keys_ back from id to key. Ids count up from next_ and are not reused, so a forgotten key that
 * comes back gets a new id. Process keys hold a pid as text, and keepProcesses prunes them.
 */
#include "platform/soundserver/pulse/PulseObjectIDs.hpp"

namespace talvane::hal {

ObjectID PulseObjectIDs::idFor(Kind kind, const std::string& name) {
    // try_emplace adds a placeholder only for a new key, so a single lookup both finds and adds.
    auto [it, added] = ids_.try_emplace({kind, name}, 0);
    if (added) {
        it->second = next_++;
        keys_[it->second] = {kind, name};
    }
    return it->second;
}

std::optional<PulseObjectIDs::Key> PulseObjectIDs::keyOf(ObjectID id) const {
    auto it = keys_.find(id);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void PulseObjectIDs::forget(ObjectID id) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    ids_.erase(it->second);
    keys_.erase(it);
}

std::vector<ObjectID> PulseObjectIDs::processes() const {
    std::vector<ObjectID> ids;
    // Keys sort by kind first: the processes are one run of the table.
    for (auto it = ids_.lower_bound({Kind::process, std::string()});
         it != ids_.end() && it->first.first == Kind::process; ++it)
        ids.push_back(it->second);
    return ids;
}

void PulseObjectIDs::keepProcesses(const std::set<std::int32_t>& live, const std::set<ObjectID>& kept) {
    // The ids are copied out first, so forget can erase from the maps while this loop runs.
    for (ObjectID id : processes()) {
        const std::string& pid = keys_.at(id).second;
        // The pid is stored as decimal text and is turned back into a number here to look it up in
        // `live`.
        if (kept.count(id) || live.count(std::stoi(pid))) continue;
        forget(id);
    }
}

} // namespace talvane::hal
