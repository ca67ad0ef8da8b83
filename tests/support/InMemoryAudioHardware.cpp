/*
 * Keeps a scripted audio world in memory: a map from object ID to its property entries, plus
 * tables of listeners, IO procedures, taps, aggregates and scripted operation statuses, all
 * guarded by one mutex. Mutating calls change the world under the lock and gather into a Firing
 * list the listeners of each property whose value changed. Once the lock is released, post queues
 * each listener's block on that listener's own queue, so listener code can call back into this
 * object without deadlocking. The AudioHardware overrides read and write the same entries the
 * scripting calls fill, honouring scripted per-property and per-operation statuses. IO procedures
 * run only when a test calls deliver, on the caller's thread.
 */
#include "tests/support/InMemoryAudioHardware.hpp"

#include <algorithm>

namespace talvane::hal {

namespace {
// Shorthand for the one-argument form of address; used for every property that has no input or
// output scope.
constexpr PropertyAddress global(std::uint32_t selector) { return address(selector); }
} // namespace

// The device and process lists must exist as vectors, because later code reads them with std::get,
// which throws on any other alternative.
InMemoryAudioHardware::InMemoryAudioHardware() {
    auto& system = objects_[systemObject];
    system[global(Selector::devices)].value = std::vector<ObjectID>{};
    system[global(Selector::processes)].value = std::vector<ObjectID>{};
    // The defaults are created settable, unlike every other scripted entry, so code under test can
    // write them.
    system[global(Selector::defaultInput)] = Entry{std::uint32_t{0}, true};
    system[global(Selector::defaultOutput)] = Entry{std::uint32_t{0}, true};
    // The translations are answered from the table; the entries only make
    // hasProperty true.
    system[global(Selector::translateUIDToDevice)].value = std::uint32_t{0};
    system[global(Selector::translatePIDToProcess)].value = std::uint32_t{0};
}

// Caller holds mutex_. IDs count up from systemObject + 1 and are never reused, even after
// removal. operator[] creates an empty property map, so the object already exists for contains
// checks before it has any property.
ObjectID InMemoryAudioHardware::newObjectLocked() {
    const ObjectID id = nextObject_++;
    objects_[id];
    return id;
}

// Matches object and full address, so a listener on the input scope is not told of an output-scope
// change. Each Listener is copied, shared_ptrs included, so it outlives a removal that happens
// before post runs.
void InMemoryAudioHardware::collectLocked(ObjectID object, const PropertyAddress& address, Firing& firing) const {
    for (const auto& [token, listener] : listeners_) {
        if (listener.object == object && listener.address == address) firing.emplace_back(listener, address);
    }
}

// Runs without the lock. Each closure holds the block and the active flag by shared_ptr; if
// removePropertyListener clears the flag before the queue reaches the closure, the block is
// skipped.
void InMemoryAudioHardware::post(const Firing& firing) {
    for (const auto& [listener, address] : firing) {
        listener.queue->async(
            [block = listener.block, active = listener.active, object = listener.object, address = address] {
                if (active->load()) (*block)(object, address);
            });
    }
}

// operator[] adds the entry when absent, so this also creates properties. The comparison is
// against the old value, so writing an equal value fires nothing; for a new entry the old value is
// a default-constructed PropertyValue.
void InMemoryAudioHardware::setLocked(ObjectID object, const PropertyAddress& address, PropertyValue value,
                                      Firing& firing) {
    auto& entry = objects_[object][address];
    const bool changed = entry.value != value;
    entry.value = std::move(value);
    if (changed) collectLocked(object, address, firing);
}

// Works on a copy and writes it back through setLocked so the list's listeners fire; appending
// always changes the list, so they always fire. The ID is not checked for duplicates.
void InMemoryAudioHardware::appendToListLocked(std::uint32_t selector, ObjectID id, Firing& firing) {
    auto& entry = objects_[systemObject][global(selector)];
    auto list = std::get<std::vector<ObjectID>>(entry.value);
    list.push_back(id);
    setLocked(systemObject, global(selector), std::move(list), firing);
}

// Properties are filled directly rather than through setLocked, so only the device-list listeners
// fire. Listeners on the fresh ID cannot exist yet anyway.
ObjectID InMemoryAudioHardware::addDevice(const Device& device) {
    Firing firing;
    ObjectID id;
    {
        std::lock_guard lock(mutex_);
        id = newObjectLocked();
        auto& props = objects_[id];
        props[global(Selector::deviceUID)].value = device.uid;
        props[global(Selector::name)].value = device.name;
        props[global(Selector::transportType)].value = device.transport;
        // When given, the sample rate is the only settable property of the new device; without it
        // the device has no nominal sample rate entry at all.
        if (device.sampleRate) props[global(Selector::nominalSampleRate)] = Entry{*device.sampleRate, true};
        props[address(Selector::streamConfiguration, Scope::input)].value = StreamConfiguration{device.inputStreams};
        props[address(Selector::streamConfiguration, Scope::output)].value = StreamConfiguration{device.outputStreams};
        props[global(Selector::isAlive)].value = std::uint32_t{1};
        appendToListLocked(Selector::devices, id, firing);
    }
    post(firing);
    return id;
}

// A process without a pid gets no pid entry, so translatePIDToProcess can never find it; it is
// still appended to the process list.
ObjectID InMemoryAudioHardware::addProcess(const Process& process) {
    Firing firing;
    ObjectID id;
    {
        std::lock_guard lock(mutex_);
        id = newObjectLocked();
        auto& props = objects_[id];
        if (process.pid) props[global(Selector::processPID)].value = *process.pid;
        if (process.bundleID) props[global(Selector::processBundleID)].value = *process.bundleID;
        if (process.applicationName) props[global(Selector::processApplicationName)].value = *process.applicationName;
        props[global(Selector::processIsRunningInput)].value = std::uint32_t{process.runningInput ? 1u : 0u};
        props[address(Selector::processDevices, Scope::input)].value = process.inputDevices;
        appendToListLocked(Selector::processes, id, firing);
    }
    post(firing);
    return id;
}

// The system object is never removed. Listeners on the removed object stay registered, and its IO
// procedures stay in procs_, so ioProcCount still counts them.
void InMemoryAudioHardware::removeObject(ObjectID object) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        if (object == systemObject) return;
        objects_.erase(object);
        // A device that goes away stops its IO procedures, as hardware does.
        for (auto& [id, proc] : procs_) {
            if (proc.device == object) proc.running = false;
        }
        // Each list is rewritten only when the object was in it: removing 5 from devices {2, 5, 7}
        // leaves {2, 7} and fires, while processes {3} is untouched and fires nothing.
        for (auto selector : {Selector::devices, Selector::processes}) {
            auto list = std::get<std::vector<ObjectID>>(objects_[systemObject][global(selector)].value);
            const auto before = list.size();
            std::erase(list, object);
            if (list.size() != before) setLocked(systemObject, global(selector), std::move(list), firing);
        }
    }
    post(firing);
}

// The scripting path: ignores settable and writeStatus, is not recorded in writes_ and does not
// call the write hook.
void InMemoryAudioHardware::set(ObjectID object, const PropertyAddress& address, PropertyValue value) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        setLocked(object, address, std::move(value), firing);
    }
    post(firing);
}

// Creates the entry when absent, with a default-constructed value.
void InMemoryAudioHardware::setSettable(ObjectID object, const PropertyAddress& address, bool settable) {
    std::lock_guard lock(mutex_);
    objects_[object][address].settable = settable;
}

// Fires no listeners. A missing object is ignored rather than created.
void InMemoryAudioHardware::remove(ObjectID object, const PropertyAddress& address) {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(object);
    if (found != objects_.end()) found->second.erase(address);
}

// Fires whatever listeners match, even when the property or the object does not exist.
void InMemoryAudioHardware::notify(ObjectID object, const PropertyAddress& address) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        collectLocked(object, address, firing);
    }
    post(firing);
}

// Goes through set, so listeners of the default input fire only when the device differs from the
// current default.
void InMemoryAudioHardware::setDefaultInput(ObjectID device) {
    set(systemObject, global(Selector::defaultInput), device);
}

void InMemoryAudioHardware::setDefaultOutput(ObjectID device) {
    set(systemObject, global(Selector::defaultOutput), device);
}

// Creates the entry when absent, so hasProperty then answers true. isPropertySettable and
// getProperty check this status; passing StatusCode::ok clears it.
void InMemoryAudioHardware::failReads(ObjectID object, const PropertyAddress& address, Status status) {
    std::lock_guard lock(mutex_);
    objects_[object][address].readStatus = status;
}

// Only setProperty checks this status; the scripting set ignores it.
void InMemoryAudioHardware::failWrites(ObjectID object, const PropertyAddress& address, Status status) {
    std::lock_guard lock(mutex_);
    objects_[object][address].writeStatus = status;
}

// operationStatusLocked treats a stored ok the same as no entry.
void InMemoryAudioHardware::failOperation(Operation operation, Status status) {
    std::lock_guard lock(mutex_);
    failures_[operation] = status;
}

// setProperty copies the hook under the lock and calls the copy outside it, so replacing the hook
// does not affect a write already in flight.
void InMemoryAudioHardware::onWrite(std::function<void(ObjectID, const PropertyAddress&, const PropertyValue&)> hook) {
    std::lock_guard lock(mutex_);
    writeHook_ = std::move(hook);
}

// Read only by createProcessTap, so it affects taps created afterwards; nullopt leaves their
// format entry out.
void InMemoryAudioHardware::setTapFormat(std::optional<StreamDescription> format) {
    std::lock_guard lock(mutex_);
    tapFormat_ = format;
}

// Ignores readStatus, so a test can inspect a property whose reads are scripted to fail. Returns
// nullopt for a missing object or property.
std::optional<PropertyValue> InMemoryAudioHardware::value(ObjectID object, const PropertyAddress& address) const {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(object);
    if (found == objects_.end()) return std::nullopt;
    auto entry = found->second.find(address);
    if (entry == found->second.end()) return std::nullopt;
    return entry->second.value;
}

// Counts only listeners registered on exactly this object and address.
std::size_t InMemoryAudioHardware::listenerCount(ObjectID object, const PropertyAddress& address) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& item) {
        return item.second.object == object && item.second.address == address;
    }));
}

std::size_t InMemoryAudioHardware::listenerCount() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

// Counts stopped procedures too, including those kept after their device was removed.
std::size_t InMemoryAudioHardware::ioProcCount(ObjectID device) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(procs_.begin(), procs_.end(), [&](const auto& item) { return item.second.device == device; }));
}

std::size_t InMemoryAudioHardware::ioProcCount() const {
    std::lock_guard lock(mutex_);
    return procs_.size();
}

bool InMemoryAudioHardware::isRunning(ObjectID device) const {
    std::lock_guard lock(mutex_);
    return std::any_of(procs_.begin(), procs_.end(),
                       [&](const auto& item) { return item.second.device == device && item.second.running; });
}

// std::map iteration gives the taps in ascending ID order; aggregates below are ordered the same
// way.
std::vector<TapDescription> InMemoryAudioHardware::taps() const {
    std::lock_guard lock(mutex_);
    std::vector<TapDescription> result;
    for (const auto& [id, tap] : taps_) result.push_back(tap);
    return result;
}

std::vector<AggregateDescription> InMemoryAudioHardware::aggregates() const {
    std::lock_guard lock(mutex_);
    std::vector<AggregateDescription> result;
    for (const auto& [id, aggregate] : aggregates_) result.push_back(aggregate);
    return result;
}

std::vector<InMemoryAudioHardware::Write> InMemoryAudioHardware::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

// Blocks are gathered under the lock and called after it is released, so a block may call
// stopDevice or destroyIOProc without deadlock; the shared_ptr keeps the block alive meanwhile. An
// unknown device or one with no running procedure yields 0.
std::size_t InMemoryAudioHardware::deliver(ObjectID device, const AudioBufferList& input, AudioBufferList& output) {
    std::vector<std::shared_ptr<IOBlock>> blocks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, proc] : procs_) {
            if (proc.device == device && proc.running) blocks.push_back(proc.block);
        }
    }
    for (const auto& block : blocks) (*block)(input, output);
    return blocks.size();
}

std::size_t InMemoryAudioHardware::deliver(ObjectID device, std::vector<float> interleaved, std::uint32_t channels) {
    // The byte size is samples times sizeof(float): 480 interleaved stereo samples give 1920
    // bytes. The buffer points into the parameter, which lives until this call returns.
    AudioBuffer buffer{channels, static_cast<std::uint32_t>(interleaved.size() * sizeof(float)), interleaved.data()};
    AudioBufferList input{1, &buffer};
    AudioBufferList output{};
    return deliver(device, input, output);
}

// Ignores readStatus; an entry created only by failReads or setSettable still counts.
bool InMemoryAudioHardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(object);
    return found != objects_.end() && found->second.contains(address);
}

// Checks run in order object, property, read status; on any failure settable is left untouched.
Status InMemoryAudioHardware::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(object);
    if (found == objects_.end()) return StatusCode::badObject;
    auto entry = found->second.find(address);
    if (entry == found->second.end()) return StatusCode::unknownProperty;
    if (entry->second.readStatus != StatusCode::ok) return entry->second.readStatus;
    settable = entry->second.settable;
    return StatusCode::ok;
}

// Checks run in order object, property, read status, so a failed read on a translation property
// fails before any lookup.
Status InMemoryAudioHardware::getProperty(ObjectID object, const PropertyAddress& address,
                                          const PropertyQualifier& qualifier, PropertyValue& value) {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(object);
    if (found == objects_.end()) return StatusCode::badObject;
    auto entry = found->second.find(address);
    if (entry == found->second.end()) return StatusCode::unknownProperty;
    if (entry->second.readStatus != StatusCode::ok) return entry->second.readStatus;

    // The stored value is ignored; the answer is computed from the device list. A qualifier that
    // is not a string gives badPropertySize.
    if (object == systemObject && address.selector == Selector::translateUIDToDevice) {
        const auto* uid = std::get_if<std::string>(&qualifier);
        if (!uid) return StatusCode::badPropertySize;
        const auto& devices = std::get<std::vector<ObjectID>>(objects_[systemObject][global(Selector::devices)].value);
        ObjectID match = unknownObject;
        // Scans in list order and the first match wins; IDs without an object are skipped. No
        // match still returns ok with unknownObject.
        for (ObjectID id : devices) {
            auto props = objects_.find(id);
            if (props == objects_.end()) continue;
            auto u = props->second.find(global(Selector::deviceUID));
            if (u != props->second.end() && u->second.value == PropertyValue{*uid}) {
                match = id;
                break;
            }
        }
        value = match;
        return StatusCode::ok;
    }
    // Same as the UID lookup, keyed on an int32 pid qualifier against each process's pid entry.
    if (object == systemObject && address.selector == Selector::translatePIDToProcess) {
        const auto* pid = std::get_if<std::int32_t>(&qualifier);
        if (!pid) return StatusCode::badPropertySize;
        const auto& processes =
            std::get<std::vector<ObjectID>>(objects_[systemObject][global(Selector::processes)].value);
        ObjectID match = unknownObject;
        for (ObjectID id : processes) {
            auto props = objects_.find(id);
            if (props == objects_.end()) continue;
            auto p = props->second.find(global(Selector::processPID));
            if (p != props->second.end() && p->second.value == PropertyValue{*pid}) {
                match = id;
                break;
            }
        }
        value = match;
        return StatusCode::ok;
    }
    value = entry->second.value;
    // The returned copy of the stored StreamUsage is stamped with the queried procedure ID, so one
    // scripted usage answers for every procedure; the stored entry keeps its own ID.
    if (address.selector == Selector::ioProcStreamUsage) {
        if (auto* usage = std::get_if<StreamUsage>(&value)) {
            if (const auto* proc = std::get_if<IOProcID>(&qualifier)) usage->procID = *proc;
        }
    }
    return StatusCode::ok;
}

// Checks run in order object, property, write status, settability, then variant alternative; a
// value of a different alternative gives badPropertySize.
Status InMemoryAudioHardware::setProperty(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    Firing firing;
    std::function<void(ObjectID, const PropertyAddress&, const PropertyValue&)> hook;
    {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(object);
        if (found == objects_.end()) return StatusCode::badObject;
        auto entry = found->second.find(address);
        if (entry == found->second.end()) return StatusCode::unknownProperty;
        if (entry->second.writeStatus != StatusCode::ok) return entry->second.writeStatus;
        if (!entry->second.settable) return StatusCode::illegalOperation;
        if (entry->second.value.index() != value.index()) return StatusCode::badPropertySize;
        // Recorded even when the value is unchanged, in which case no listener fires.
        writes_.push_back(Write{object, address, value});
        setLocked(object, address, value, firing);
        hook = writeHook_;
    }
    post(firing);
    // Listeners are queued before the hook runs; the hook itself runs synchronously on the writing
    // thread.
    if (hook) hook(object, address, value);
    return StatusCode::ok;
}

// A scripted failure wins over every other check. The object must exist but the address need not.
// Tokens count up from 1 and are never reused.
Status InMemoryAudioHardware::addPropertyListener(ObjectID object, const PropertyAddress& address,
                                                  std::shared_ptr<DispatchQueue> queue, ListenerBlock block,
                                                  ListenerToken& token) {
    std::lock_guard lock(mutex_);
    if (Status status = operationStatusLocked(Operation::addListener); status != StatusCode::ok) return status;
    if (!queue || !block) return StatusCode::illegalOperation;
    if (!objects_.contains(object)) return StatusCode::badObject;
    token = nextToken_++;
    listeners_.emplace(token,
                       Listener{object, address, std::move(queue), std::make_shared<ListenerBlock>(std::move(block)),
                                std::make_shared<std::atomic<bool>>(true)});
    return StatusCode::ok;
}

// The token must match the given object and address too; otherwise the listener stays registered
// and unknownProperty is returned.
Status InMemoryAudioHardware::removePropertyListener(ObjectID object, const PropertyAddress& address,
                                                     ListenerToken token) {
    std::lock_guard lock(mutex_);
    auto found = listeners_.find(token);
    if (found == listeners_.end() || found->second.object != object || found->second.address != address) {
        return StatusCode::unknownProperty;
    }
    // Cleared before erasing, so closures already queued by post skip the block.
    found->second.active->store(false);
    listeners_.erase(found);
    return StatusCode::ok;
}

Status InMemoryAudioHardware::operationStatusLocked(Operation operation) const {
    auto found = failures_.find(operation);
    return found == failures_.end() ? StatusCode::ok : found->second;
}

// Any object other than the system object is accepted as a device, a tap or process included. New
// procedures start stopped.
Status InMemoryAudioHardware::createIOProc(ObjectID device, IOBlock block, IOProcID& procID) {
    std::lock_guard lock(mutex_);
    if (Status status = operationStatusLocked(Operation::createIOProc); status != StatusCode::ok) return status;
    if (device == systemObject || !objects_.contains(device)) return StatusCode::badDevice;
    if (!block) return StatusCode::illegalOperation;
    procID = nextProc_++;
    procs_.emplace(procID, IOProc{device, std::make_shared<IOBlock>(std::move(block)), false});
    return StatusCode::ok;
}

// Does not require the device to exist, so procedures of a removed device can still be destroyed.
Status InMemoryAudioHardware::destroyIOProc(ObjectID device, IOProcID procID) {
    std::lock_guard lock(mutex_);
    if (Status status = operationStatusLocked(Operation::destroyIOProc); status != StatusCode::ok) return status;
    auto found = procs_.find(procID);
    if (found == procs_.end() || found->second.device != device) return StatusCode::illegalOperation;
    procs_.erase(found);
    return StatusCode::ok;
}

Status InMemoryAudioHardware::startDevice(ObjectID device, IOProcID procID) {
    std::lock_guard lock(mutex_);
    if (Status status = operationStatusLocked(Operation::startDevice); status != StatusCode::ok) return status;
    auto found = procs_.find(procID);
    if (found == procs_.end() || found->second.device != device) return StatusCode::illegalOperation;
    // Checked after the procedure match, so a procedure kept after removeObject cannot be
    // restarted and yields badDevice.
    if (!objects_.contains(device)) return StatusCode::badDevice;
    found->second.running = true;
    return StatusCode::ok;
}

// No existence check, so stopping works on a removed device.
Status InMemoryAudioHardware::stopDevice(ObjectID device, IOProcID procID) {
    std::lock_guard lock(mutex_);
    if (Status status = operationStatusLocked(Operation::stopDevice); status != StatusCode::ok) return status;
    auto found = procs_.find(procID);
    if (found == procs_.end() || found->second.device != device) return StatusCode::illegalOperation;
    found->second.running = false;
    return StatusCode::ok;
}

// The tap becomes an object with at most a format entry; it joins no list, and no listeners fire.
Status InMemoryAudioHardware::createProcessTap(const TapDescription& description, ObjectID& tap) {
    std::lock_guard lock(mutex_);
    if (Status status = operationStatusLocked(Operation::createProcessTap); status != StatusCode::ok) return status;
    tap = newObjectLocked();
    if (tapFormat_) objects_[tap][global(Selector::tapFormat)].value = *tapFormat_;
    taps_.emplace(tap, description);
    return StatusCode::ok;
}

// Only IDs created as taps are accepted; anything else gives badObject. IO procedures on the tap
// are left in place.
Status InMemoryAudioHardware::destroyProcessTap(ObjectID tap) {
    std::lock_guard lock(mutex_);
    if (!taps_.erase(tap)) return StatusCode::badObject;
    objects_.erase(tap);
    return StatusCode::ok;
}

Status InMemoryAudioHardware::createAggregateDevice(const AggregateDescription& description, ObjectID& device) {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        if (Status status = operationStatusLocked(Operation::createAggregateDevice); status != StatusCode::ok) {
            return status;
        }
        device = newObjectLocked();
        auto& props = objects_[device];
        props[global(Selector::deviceUID)].value = description.uid;
        props[global(Selector::name)].value = description.name;
        props[global(Selector::transportType)].value = TransportCode::aggregate;
        // One single-channel input stream per tap: three taps give {1, 1, 1}. No sample rate entry
        // is added.
        props[address(Selector::streamConfiguration, Scope::input)].value =
            StreamConfiguration{std::vector<std::uint32_t>(description.taps.size(), 1)};
        props[global(Selector::isAlive)].value = std::uint32_t{1};
        aggregates_.emplace(device, description);
        // A private aggregate is the program's own; it is listed like any device.
        appendToListLocked(Selector::devices, device, firing);
    }
    post(firing);
    return StatusCode::ok;
}

// Only aggregates are accepted. Their IO procedures are erased outright, whereas removeObject only
// stops them. The lock is released before removeObject, which takes the same non-recursive mutex.
Status InMemoryAudioHardware::destroyAggregateDevice(ObjectID device) {
    {
        std::lock_guard lock(mutex_);
        if (!aggregates_.erase(device)) return StatusCode::badObject;
        std::erase_if(procs_, [&](const auto& item) { return item.second.device == device; });
    }
    removeObject(device);
    return StatusCode::ok;
}

// These fields are atomics and are used without mutex_.
void InMemoryAudioHardware::setMicrophoneAuthorization(AuthorizationStatus status) { authorization_ = status; }

void InMemoryAudioHardware::setMicrophoneAnswer(AuthorizationStatus answer) { answer_ = answer; }

int InMemoryAudioHardware::microphoneRequests() const { return requests_; }

AuthorizationStatus InMemoryAudioHardware::microphoneAuthorization() { return authorization_; }

// Every call is counted. Only notDetermined changes, to the scripted answer; completion runs
// synchronously on the caller's thread, so with answer denied it receives false now and on every
// later call.
void InMemoryAudioHardware::requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    ++requests_;
    if (authorization_ == AuthorizationStatus::notDetermined) authorization_ = answer_.load();
    if (completion) completion(authorization_ == AuthorizationStatus::authorized);
}

} // namespace talvane::hal
