/*
 * Turns PulseConnection events into property-listener calls and hands tap work to a serial queue.
 * The constructor registers onEvent as the connection's observer. onEvent works out which (object,
 * selector) pairs an event touches and passes them to fire, which posts each matching listener to
 * its own queue. mutex_ guards the listeners, ids_, taps_ and aggregates_, while recover and
 * followTaps run on tapQueue_ rather than on the event thread.
 */
#include "platform/soundserver/pulse/PulseAudioBackend.hpp"

#include "platform/identity/Identity.hpp"

#include <pulse/def.h>
#include <pulse/error.h>

#include <set>

namespace talvane::hal {

PulseAudioBackend::PulseAudioBackend(std::unique_ptr<PulseConnection> connection)
    : connection_(std::move(connection)),
      tapQueue_(DispatchQueue::serial(std::string(bundleIdentifier) + ".pulse-streams")) {
    observer_ = connection_->addObserver([this](const PulseConnection::Event& e) { onEvent(e); });
}

// Connection loss maps to notRunning, a missing entity to badObject, and a time-out or unknown
// error to unspecified; any other PulseAudio code passes through as its own number.
Status PulseAudioBackend::status(int error) {
    switch (error) {
        case 0:
            return StatusCode::ok;
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_CONNECTIONREFUSED:
            return StatusCode::notRunning;
        case PA_ERR_NOENTITY:
            return StatusCode::badObject;
        case PA_ERR_TIMEOUT:
        case PA_ERR_UNKNOWN:
            return StatusCode::unspecified;
        default:
            return error;
    }
}

Status PulseAudioBackend::addPropertyListener(ObjectID object, const PropertyAddress& address,
                                              std::shared_ptr<DispatchQueue> queue, ListenerBlock block,
                                              ListenerToken& token) {
    if (!queue || !block) return StatusCode::unspecified;
    std::lock_guard lock(mutex_);
    if (object != systemObject && !ids_.keyOf(object)) return StatusCode::badObject;
    token = nextToken_++;
    listeners_[token] = Listener{object, address, std::move(queue), std::make_shared<ListenerBlock>(std::move(block)),
                                 std::make_shared<std::atomic<bool>>(true)};
    return StatusCode::ok;
}

// Only the token is checked; the object and address are ignored.
Status PulseAudioBackend::removePropertyListener(ObjectID, const PropertyAddress&, ListenerToken token) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(token);
    if (it == listeners_.end()) return StatusCode::unknownProperty;
    it->second.active->store(false);
    listeners_.erase(it);
    return StatusCode::ok;
}

// A change whose selector is 0 hits every listener on that object: {5, 0} reaches any listener on
// object 5, while {systemObject, devices} reaches only that selector. With everything set, every
// listener fires.
void PulseAudioBackend::fire(const std::vector<std::pair<ObjectID, std::uint32_t>>& changes, bool everything) {
    // Called on the main loop's thread; only posts.
    std::lock_guard lock(mutex_);
    for (const auto& [token, l] : listeners_) {
        bool hit = everything;
        for (const auto& [object, selector] : changes)
            hit = hit || (l.object == object && (selector == 0 || l.address.selector == selector));
        if (!hit) continue;
        l.queue->async([block = l.block, active = l.active, object = l.object, address = l.address] {
            if (active->load()) (*block)(object, address);
        });
    }
}

void PulseAudioBackend::onEvent(const PulseConnection::Event& event) {
    using Facility = PulseConnection::Facility;
    using EventKind = PulseConnection::EventKind;
    // A lost or regained connection may have changed anything, so every listener fires; regaining
    // it also schedules recover.
    if (event.kind == EventKind::lost || event.kind == EventKind::ready) {
        if (event.kind == EventKind::ready) tapQueue_->async([this] { recover(); });
        fire({}, true);
        return;
    }
    std::vector<std::pair<ObjectID, std::uint32_t>> changes;
    bool processes = false;
    switch (event.facility) {
        case Facility::server:
            changes = {{systemObject, Selector::defaultInput}, {systemObject, Selector::defaultOutput}};
            break;
        case Facility::source:
        case Facility::sink: {
            ObjectID id;
            {
                std::lock_guard lock(mutex_);
                // ids_ is shared with listener registration, so the id is looked up under mutex_.
                id = ids_.idFor(event.facility == Facility::source ? Kind::source : Kind::sink, event.name);
            }
            changes.push_back({id, 0});
            // Only an addition or a removal changes the devices list; a plain change touches just
            // the device.
            if (event.kind != EventKind::changed) changes.push_back({systemObject, Selector::devices});
            // A running capture whose source was not there when the server came
            // back starts once it is: on PipeWire every device a pulse client
            // loaded (a remap, an echo canceller) returns only after its pulse
            // server does, and hardware after the session manager finds it.
            if (event.facility == Facility::source && event.kind == EventKind::added)
                tapQueue_->async([this] { recover(); });
            break;
        }
        case Facility::sinkInput: {
            bool tapping = false;
            {
                std::lock_guard lock(mutex_);
                tapping = !aggregates_.empty();
            }
            // followTaps is scheduled only while some aggregate exists.
            if (tapping) tapQueue_->async([this] { followTaps(); });
            processes = true;
            break;
        }
        case Facility::sourceOutput:
        case Facility::client:
            processes = true;
            break;
    }
    if (processes) {
        changes.push_back({systemObject, Selector::processes});
        // The connection is read before mutex_ is taken.
        const auto live = connection_->read([this](const PulseWorld& w) {
            const auto pids = processPIDs(w);
            return std::set<std::int32_t>(pids.begin(), pids.end());
        });
        std::lock_guard lock(mutex_);
        // A process that just lost its last stream hears of it too; then it is
        // forgotten, unless a tap still names it.
        for (ObjectID id : ids_.processes()) changes.push_back({id, 0});
        std::set<ObjectID> tapped;
        for (const auto& [id, tap] : taps_) tapped.insert(tap.processes.begin(), tap.processes.end());
        ids_.keepProcesses(live, tapped);
    }
    // fire takes mutex_ itself; the lock above ends with the if block, so it is already released
    // here.
    fire(changes, false);
}

} // namespace talvane::hal
