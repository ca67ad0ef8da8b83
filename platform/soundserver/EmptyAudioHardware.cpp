/*
 * Implements a backend with no sound server behind it, keeping all its state in maps guarded by
 * one mutex: objects_ holds each object's property entries, and taps and aggregates add objects
 * with their own entries. Reads and writes find entries through findLocked. A change collects the
 * matching listeners into a Firing list while the lock is held, and post hands them to their
 * queues only after the lock is released. Each posted call checks the listener's active flag, so
 * removing a listener first drops calls already queued for it. IO procedures are only recorded,
 * and starting one just sets a flag.
 */
#include "platform/soundserver/EmptyAudioHardware.hpp"

#include <algorithm>

namespace talvane::hal {

namespace {
// The address built from the selector alone; every entry here uses it except the aggregate's input
// stream configuration.
constexpr PropertyAddress global(std::uint32_t selector) { return address(selector); }
} // namespace

// Seeds the system object: the two lists start empty, and only the two defaults are settable, both
// starting at 0.
EmptyAudioHardware::EmptyAudioHardware() {
    auto& system = objects_[systemObject];
    system[global(Selector::devices)].value = std::vector<ObjectID>{};
    system[global(Selector::processes)].value = std::vector<ObjectID>{};
    // Settable, so setProperty accepts a uint32 write here and fires its listeners; any other
    // alternative fails with badPropertySize.
    system[global(Selector::defaultInput)] = Entry{std::uint32_t{0}, true};
    system[global(Selector::defaultOutput)] = Entry{std::uint32_t{0}, true};
    // The translations are answered by looking through the lists; the entries
    // make them present.
    system[global(Selector::translateUIDToDevice)].value = std::uint32_t{0};
    system[global(Selector::translatePIDToProcess)].value = std::uint32_t{0};
}

// The caller must hold mutex_; the pointer points into objects_ and is valid only until that map
// next changes. On success status is reset to ok.
const EmptyAudioHardware::Entry* EmptyAudioHardware::findLocked(ObjectID object, const PropertyAddress& address,
                                                                Status& status) const {
    auto found = objects_.find(object);
    if (found == objects_.end()) {
        status = StatusCode::badObject;
        return nullptr;
    }
    auto entry = found->second.find(address);
    if (entry == found->second.end()) {
        status = StatusCode::unknownProperty;
        return nullptr;
    }
    status = StatusCode::ok;
    return &entry->second;
}

// Copies each listener whose object and address match exactly; the copies share the block and the
// active flag through shared_ptr, so they can be posted once the lock is gone.
void EmptyAudioHardware::collectLocked(ObjectID object, const PropertyAddress& address, Firing& firing) const {
    for (const auto& [token, listener] : listeners_) {
        if (listener.object == object && listener.address == address) firing.push_back(listener);
    }
}

// Static and takes no lock. Each captured shared_ptr keeps the block alive even if the listener
// has meanwhile left listeners_.
void EmptyAudioHardware::post(const Firing& firing) {
    for (const Listener& listener : firing) {
        listener.queue->async(
            [block = listener.block, active = listener.active, object = listener.object, address = listener.address] {
                if (active->load()) (*block)(object, address);
            });
    }
}

// Builds the entry if it is missing. Listeners fire only when the stored list differs, so writing
// back an identical list fires nothing.
void EmptyAudioHardware::setListLocked(std::uint32_t selector, std::vector<ObjectID> list, Firing& firing) {
    auto& entry = objects_[systemObject][global(selector)];
    if (entry.value == PropertyValue{list}) return;
    entry.value = std::move(list);
    collectLocked(systemObject, global(selector), firing);
}

// The status is thrown away; any stored entry counts, the two translation entries included.
bool EmptyAudioHardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    std::lock_guard lock(mutex_);
    Status status = StatusCode::ok;
    return findLocked(object, address, status) != nullptr;
}

// On failure settable is left as the caller passed it.
Status EmptyAudioHardware::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    std::lock_guard lock(mutex_);
    Status status = StatusCode::ok;
    const Entry* entry = findLocked(object, address, status);
    if (entry) settable = entry->settable;
    return status;
}

Status EmptyAudioHardware::getProperty(ObjectID object, const PropertyAddress& address,
                                       const PropertyQualifier& qualifier, PropertyValue& value) {
    std::lock_guard lock(mutex_);
    Status status = StatusCode::ok;
    const Entry* entry = findLocked(object, address, status);
    if (!entry) return status;
    // findLocked has already confirmed that the entry exists. A UID is answered by scanning the
    // devices list in order, so with two devices sharing a UID the one listed first wins.
    if (object == systemObject && address.selector == Selector::translateUIDToDevice) {
        const auto* uid = std::get_if<std::string>(&qualifier);
        if (!uid) return StatusCode::badPropertySize;
        // Only aggregate devices of this process are ever listed.
        ObjectID match = unknownObject;
        for (ObjectID id :
             std::get<std::vector<ObjectID>>(objects_.at(systemObject).at(global(Selector::devices)).value)) {
            // An id without a deviceUID entry just does not match; the status written here is
            // never returned, because ok is returned below.
            const Entry* device = findLocked(id, global(Selector::deviceUID), status);
            if (device && device->value == PropertyValue{*uid}) {
                match = id;
                break;
            }
        }
        // No match still answers ok, with unknownObject as the value.
        value = match;
        return StatusCode::ok;
    }
    if (object == systemObject && address.selector == Selector::translatePIDToProcess) {
        // No process is ever listed.
        if (!std::holds_alternative<std::int32_t>(qualifier)) return StatusCode::badPropertySize;
        // The pid in the qualifier is checked only for its type, never looked up.
        value = ObjectID{unknownObject};
        return StatusCode::ok;
    }
    value = entry->value;
    return StatusCode::ok;
}

// Checks run in this order: missing object or property, then not settable (illegalOperation), then
// a different variant alternative (badPropertySize). For example, writing a double to
// defaultOutput fails on the last check.
Status EmptyAudioHardware::setProperty(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        Status status = StatusCode::ok;
        const Entry* found = findLocked(object, address, status);
        if (!found) return status;
        if (!found->settable) return StatusCode::illegalOperation;
        if (found->value.index() != value.index()) return StatusCode::badPropertySize;
        // Looked up again because found is const; the entry is known to exist, so operator[] adds
        // nothing.
        auto& entry = objects_[object][address];
        if (entry.value != value) {
            entry.value = value;
            collectLocked(object, address, firing);
        }
    }
    // Posted after the lock scope ends, so no queue is reached while mutex_ is held.
    post(firing);
    return StatusCode::ok;
}

// The object must exist, but the address need not; a listener on a property that is absent never
// fires. Tokens count up from 1 and are never reused.
Status EmptyAudioHardware::addPropertyListener(ObjectID object, const PropertyAddress& address,
                                               std::shared_ptr<DispatchQueue> queue, ListenerBlock block,
                                               ListenerToken& token) {
    std::lock_guard lock(mutex_);
    if (!queue || !block) return StatusCode::illegalOperation;
    if (!objects_.contains(object)) return StatusCode::badObject;
    token = nextToken_++;
    listeners_.emplace(token,
                       Listener{object, address, std::move(queue), std::make_shared<ListenerBlock>(std::move(block)),
                                std::make_shared<std::atomic<bool>>(true)});
    return StatusCode::ok;
}

// The token must have been registered with this same object and address; otherwise it answers
// unknownProperty.
Status EmptyAudioHardware::removePropertyListener(ObjectID object, const PropertyAddress& address,
                                                  ListenerToken token) {
    std::lock_guard lock(mutex_);
    auto found = listeners_.find(token);
    if (found == listeners_.end() || found->second.object != object || found->second.address != address) {
        return StatusCode::unknownProperty;
    }
    found->second.active->store(false);
    listeners_.erase(found);
    return StatusCode::ok;
}

// Any non-system object in objects_ is accepted, a tap included.
Status EmptyAudioHardware::createIOProc(ObjectID device, IOBlock block, IOProcID& procID) {
    std::lock_guard lock(mutex_);
    if (device == systemObject || !objects_.contains(device)) return StatusCode::badDevice;
    if (!block) return StatusCode::illegalOperation;
    procID = nextProc_++;
    procs_.emplace(procID, IOProc{device, std::move(block), false});
    return StatusCode::ok;
}

Status EmptyAudioHardware::destroyIOProc(ObjectID device, IOProcID procID) {
    std::lock_guard lock(mutex_);
    auto found = procs_.find(procID);
    if (found == procs_.end() || found->second.device != device) return StatusCode::illegalOperation;
    procs_.erase(found);
    return StatusCode::ok;
}

// The procedure is checked before the device. A procedure made on a tap outlives
// destroyProcessTap, so for it the device check answers badDevice.
Status EmptyAudioHardware::startDevice(ObjectID device, IOProcID procID) {
    std::lock_guard lock(mutex_);
    auto found = procs_.find(procID);
    if (found == procs_.end() || found->second.device != device) return StatusCode::illegalOperation;
    if (!objects_.contains(device)) return StatusCode::badDevice;
    found->second.running = true;
    return StatusCode::ok;
}

// Unlike startDevice, this does not check that the device still exists.
Status EmptyAudioHardware::stopDevice(ObjectID device, IOProcID procID) {
    std::lock_guard lock(mutex_);
    auto found = procs_.find(procID);
    if (found == procs_.end() || found->second.device != device) return StatusCode::illegalOperation;
    found->second.running = false;
    return StatusCode::ok;
}

// The description is ignored. The tap takes the next id from the counter it shares with
// aggregates, and its only property is a 48000 Hz format with the StreamDescription defaults. It
// is not added to any list, so no listener fires.
Status EmptyAudioHardware::createProcessTap(const TapDescription& /*description*/, ObjectID& tap) {
    std::lock_guard lock(mutex_);
    tap = nextObject_++;
    objects_[tap][global(Selector::tapFormat)].value = StreamDescription{48000.0};
    taps_.insert(tap);
    return StatusCode::ok;
}

// Only ids created as taps are accepted; passing an aggregate's id answers badObject.
Status EmptyAudioHardware::destroyProcessTap(ObjectID tap) {
    std::lock_guard lock(mutex_);
    if (!taps_.erase(tap)) return StatusCode::badObject;
    objects_.erase(tap);
    return StatusCode::ok;
}

Status EmptyAudioHardware::createAggregateDevice(const AggregateDescription& description, ObjectID& device) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        device = nextObject_++;
        auto& props = objects_[device];
        props[global(Selector::deviceUID)].value = description.uid;
        props[global(Selector::name)].value = description.name;
        props[global(Selector::transportType)].value = TransportCode::aggregate;
        // One input buffer of one channel for each tap: with two taps the configuration is {1, 1},
        // and with none it is empty.
        props[address(Selector::streamConfiguration, Scope::input)].value =
            StreamConfiguration{std::vector<std::uint32_t>(description.taps.size(), 1)};
        props[global(Selector::isAlive)].value = std::uint32_t{1};
        aggregates_.insert(device);
        // A private aggregate is the program's own; it is listed like any device.
        auto devices = std::get<std::vector<ObjectID>>(objects_[systemObject][global(Selector::devices)].value);
        devices.push_back(device);
        setListLocked(Selector::devices, std::move(devices), firing);
    }
    post(firing);
    return StatusCode::ok;
}

// Only ids created as aggregates are accepted. The device's IO procedures go with it, and its
// removal from the list fires the devices listeners.
Status EmptyAudioHardware::destroyAggregateDevice(ObjectID device) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        if (!aggregates_.erase(device)) return StatusCode::badObject;
        std::erase_if(procs_, [&](const auto& item) { return item.second.device == device; });
        objects_.erase(device);
        auto devices = std::get<std::vector<ObjectID>>(objects_[systemObject][global(Selector::devices)].value);
        std::erase(devices, device);
        setListLocked(Selector::devices, std::move(devices), firing);
    }
    post(firing);
    return StatusCode::ok;
}

} // namespace talvane::hal
