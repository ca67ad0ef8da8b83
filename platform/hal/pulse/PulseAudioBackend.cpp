/*
 * Presents the PulseAudio server as an object-and-property audio hardware model. Sources, sinks,
 * processes, taps and aggregates each get a numeric ID that stays fixed for the backend's
 * lifetime, and the backend keeps a reverse table from ID back to kind and key. Property reads
 * answer sources, sinks and processes from a world snapshot of the connection, and taps and
 * aggregates from the backend's own tables. Writes go to the connection's setters. Connection
 * events are turned into listener notifications and into work on a serial tap queue. IO procedures
 * open one record stream for a source, or one monitor stream per tapped playback stream for an
 * aggregate; for an aggregate, only the loudest stream delivers. The tables sit under mutex_ and
 * each procedure's streams under its own mutex. A tap must exist before an aggregate can name it,
 * and an IO procedure must be created before it is started.
 */
#include "platform/hal/pulse/PulseAudioBackend.hpp"

#include "platform/hal/pulse/PulseMapping.hpp"

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>

namespace talvane::hal {

namespace {

// Taps and aggregates report this rate as their format and nominal rate. Every monitor stream of a
// tap is opened at this rate.
constexpr double tapRate = 48000.0;

// Adapts an IO block into a record-stream sink. Each callback's interleaved frames become a single
// input buffer, paired with an empty output list. For example, 480 frames of 2 channels give
// 480·2·4 = 3840 bytes.
PulseRecordStream::Sink deliverTo(std::shared_ptr<AudioHardware::IOBlock> block) {
    return [block = std::move(block)](const float* frames, size_t count, uint32_t channels) {
        // Built on the stack: the IO path never allocates.
        AudioBuffer buffer{channels, static_cast<std::uint32_t>(count * channels * sizeof(float)),
                           const_cast<float*>(frames)};
        AudioBufferList input{1, &buffer};
        // Capture has nothing to produce, so the output list holds zero buffers.
        AudioBufferList output{0, nullptr};
        (*block)(input, output);
    };
}

// The far end is the loudest of the tapped playback streams. Each stream
// keeps a smoothed level of what it delivers; only the loudest one at the
// moment passes its frames on, so the ring fills at the pace of one stream.
// Every stream callback runs on the one main loop thread; the slots are
// claimed and released by the tap follower, hence the atomics.
struct Loudest {
    // Each board holds at most 32 competing streams. When claim finds no free slot, followTaps
    // stops opening monitors for that procedure.
    static constexpr std::size_t slots = 32;
    std::array<std::atomic<float>, slots> level{};
    std::array<std::atomic<bool>, slots> used{};

    // Takes the first free slot with a compare-exchange, so two claimers can never get the same
    // slot. The slot's level is reset so that the new stream starts out silent. Returns nullopt
    // when all 32 slots are in use.
    std::optional<std::size_t> claim() {
        for (std::size_t i = 0; i < slots; ++i) {
            bool expected = false;
            if (used[i].compare_exchange_strong(expected, true)) {
                level[i] = 0;
                return i;
            }
        }
        return std::nullopt;
    }
    // Clears the level, then frees the slot. Because loudest skips unused slots, a released stream
    // stops competing at once.
    void release(std::size_t slot) {
        level[slot] = 0;
        used[slot] = false;
    }
    // Whether `slot`, now at `current`, is the loudest (the lower slot wins a tie).
    bool loudest(std::size_t slot, float current) const {
        // Compares against every other used slot. For example, if slots 0 and 3 both sit at 0.25,
        // slot 3 loses to slot 0, while slot 0 wins.
        for (std::size_t i = 0; i < slots; ++i) {
            if (i == slot || !used[i]) continue;
            const float other = level[i];
            if (other > current || (other == current && i < slot)) return false;
        }
        return true;
    }
};

PulseRecordStream::Sink deliverIfLoudest(std::shared_ptr<AudioHardware::IOBlock> block, std::shared_ptr<Loudest> board,
                                         std::size_t slot) {
    return [deliver = deliverTo(std::move(block)), board = std::move(board), slot](const float* frames, size_t count,
                                                                                   uint32_t channels) {
        double sum = 0;
        const std::size_t n = count * channels;
        // The sum is the mean square over all interleaved samples, accumulated in double. An empty
        // block counts as power zero, so nothing is divided by zero.
        for (std::size_t i = 0; i < n; ++i) sum += double(frames[i]) * frames[i];
        const float power = n ? float(sum / n) : 0.0f;
        const float level = 0.7f * board->level[slot].load() + 0.3f * power;
        board->level[slot] = level;
        // A stream that is not the loudest still updates its level, so it can take over once it
        // becomes louder.
        if (board->loudest(slot, level)) deliver(frames, count, channels);
    };
}

// One monitor stream of a tapped playback stream, holding its slot.
struct TapStream {
    std::shared_ptr<Loudest> board;
    std::size_t slot = 0;
    std::unique_ptr<PulseRecordStream> stream;
    // The stream is closed before the slot is released. Otherwise a new stream could claim the
    // slot while this stream's callback still writes its level.
    ~TapStream() {
        stream.reset(); // no callback runs after this
        board->release(slot);
    }
};

} // namespace

// State of one IO procedure. It is held by shared pointer so that start, stop, recover and
// followTaps can keep working on it after they release the backend's mutex. A source procedure
// holds one record stream. An aggregate procedure holds one monitor stream per tapped sink input,
// and all of them share one loudness board.
struct PulseAudioBackend::IOProc {
    ObjectID device = 0;
    Kind kind = Kind::source;
    std::shared_ptr<IOBlock> block;
    std::mutex mutex; // guards the fields below; taken without the backend's mutex
    bool running = false;
    std::unique_ptr<PulseRecordStream> stream; // a source
    // Each procedure has its own board, so its taps compete only with one another for delivery.
    std::shared_ptr<Loudest> board = std::make_shared<Loudest>();
    std::map<std::uint32_t, std::unique_ptr<TapStream>> taps; // an aggregate: by sink-input
};

// Subscribes to connection events so that listeners can be notified and taps followed. The serial
// tap queue runs recover and followTaps one at a time.
PulseAudioBackend::PulseAudioBackend(std::unique_ptr<PulseConnection> connection)
    : connection_(std::move(connection)),
      tapQueue_(DispatchQueue::serial(std::string(PulseConnection::bundleID) + ".pulse-streams")) {
    observer_ = connection_->addObserver([this](const PulseConnection::Event& e) { onEvent(e); });
}

PulseAudioBackend::~PulseAudioBackend() {
    // The observer is removed first, so no new event can fire listeners or post work to the tap
    // queue while teardown runs.
    connection_->removeObserver(observer_);
    // The tap queue may be following taps or reopening streams right now:
    // it finishes first, so it opens no stream after the ones below are
    // closed (such a stream would outlive the connection).
    tapQueue_.reset(); // runs what is due, then ends its thread
    // Procedures are moved out under the backend's mutex. They are closed after that mutex is
    // released, each under its own mutex.
    std::map<IOProcID, std::shared_ptr<IOProc>> procs;
    {
        std::lock_guard lock(mutex_);
        procs.swap(procs_);
        // Clearing the active flag turns any block already posted to a listener's queue into a
        // no-op when it runs.
        for (auto& [token, listener] : listeners_) listener.active->store(false);
        listeners_.clear();
    }
    for (auto& [id, proc] : procs) {
        std::lock_guard lock(proc->mutex);
        proc->running = false; // a startDevice still following taps opens nothing more
        proc->stream.reset();
        proc->taps.clear();
    }
    // The connection is destroyed last, after every stream that uses it has been closed.
    connection_.reset();
}

// Maps PulseAudio error codes to the interface's status codes. Any code not listed here is passed
// through unchanged as the status.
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

// Gives each (kind, key) pair a single ID, counted up from nextID_, and records the reverse
// mapping in keys_. Asking again for the same pair returns the same ID. Every caller holds mutex_.
ObjectID PulseAudioBackend::idFor(Kind kind, const std::string& key) {
    auto [it, added] = ids_.try_emplace({kind, key}, 0);
    if (added) {
        it->second = nextID_++;
        keys_[it->second] = {kind, key};
    }
    return it->second;
}

// Reverse of idFor. IDs that were never handed out give nullopt.
std::optional<std::pair<PulseAudioBackend::Kind, std::string>> PulseAudioBackend::keyOf(ObjectID id) const {
    auto it = keys_.find(id);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

// Returns the distinct PIDs of clients with recording streams, followed by those with playback
// streams, in first-seen order. Streams with no PID are skipped.
std::vector<std::int32_t> PulseAudioBackend::processPIDs(const PulseWorld& world) const {
    std::vector<std::int32_t> pids;
    auto add = [&](const std::map<uint32_t, PulseStream>& streams) {
        for (const auto& [index, stream] : streams)
            if (auto pid = world.pidOf(stream); pid && std::find(pids.begin(), pids.end(), *pid) == pids.end())
                pids.push_back(*pid);
    };
    add(world.sourceOutputs);
    add(world.sinkInputs);
    return pids;
}

// ---- Reads ----

bool PulseAudioBackend::hasProperty(ObjectID object, const PropertyAddress& address) {
    PropertyValue value;
    // A property counts as present when reading it succeeds; the value read is thrown away.
    return read(object, address, {}, value, nullptr) == StatusCode::ok;
}

Status PulseAudioBackend::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    PropertyValue value;
    bool s = false;
    Status st = read(object, address, {}, value, &s);
    // settable is written only on success, so a failed query leaves the caller's variable
    // untouched.
    if (st == StatusCode::ok) settable = s;
    return st;
}

Status PulseAudioBackend::getProperty(ObjectID object, const PropertyAddress& address,
                                      const PropertyQualifier& qualifier, PropertyValue& value) {
    return read(object, address, qualifier, value, nullptr);
}

// Routes the read by object. The system object is read from the server snapshot. Taps and
// aggregates are answered from the backend's own tables under mutex_. Sources, sinks and processes
// are looked up by key in a snapshot and give badObject once the server no longer has them.
// settable starts false, and only readers of writable properties set it.
Status PulseAudioBackend::read(ObjectID object, const PropertyAddress& address, const PropertyQualifier& qualifier,
                               PropertyValue& value, bool* settable) {
    if (settable) *settable = false;
    if (object == systemObject)
        return connection_->read(
            [&](const PulseWorld& w) { return readSystem(w, address, qualifier, value, settable); });
    // The key is copied out so that mutex_ is released before the connection read. readSystem,
    // readDevice and readProcess take mutex_ themselves.
    std::optional<std::pair<Kind, std::string>> key;
    {
        std::lock_guard lock(mutex_);
        key = keyOf(object);
        if (!key) return StatusCode::badObject;
        if (key->first == Kind::tap) {
            // A tap's ID stays in keys_ after destroyProcessTap, so it is the tap table that
            // decides whether the tap still exists. Aggregates are checked the same way below.
            if (!taps_.count(object)) return StatusCode::badObject;
            if (address.selector != Selector::tapFormat) return StatusCode::unknownProperty;
            value = StreamDescription{tapRate};
            return StatusCode::ok;
        }
        if (key->first == Kind::aggregate) {
            auto it = aggregates_.find(object);
            if (it == aggregates_.end()) return StatusCode::badObject;
            switch (address.selector) {
                case Selector::deviceUID:
                    value = it->second.uid;
                    return StatusCode::ok;
                case Selector::name:
                    value = it->second.name;
                    return StatusCode::ok;
                case Selector::nominalSampleRate:
                    value = tapRate;
                    return StatusCode::ok;
                case Selector::transportType:
                    value = TransportCode::aggregate;
                    return StatusCode::ok;
                case Selector::isAlive:
                    value = std::uint32_t{1};
                    return StatusCode::ok;
                case Selector::streamConfiguration:
                    // The input scope has one mono stream per tap in the aggregate; for example,
                    // two taps give {1, 1}. The output scope has no streams.
                    if (address.scope == Scope::input)
                        value = StreamConfiguration{std::vector<std::uint32_t>(it->second.taps.size(), 1)};
                    else if (address.scope == Scope::output)
                        value = StreamConfiguration{};
                    else
                        return StatusCode::unknownProperty;
                    return StatusCode::ok;
                default:
                    return StatusCode::unknownProperty;
            }
        }
    }
    return connection_->read([&](const PulseWorld& w) -> Status {
        switch (key->first) {
            case Kind::source: {
                const PulseDevice* d = w.sourceNamed(key->second);
                // Monitor sources are hidden, so they are neither listed nor readable as devices.
                if (!d || d->isMonitor) return StatusCode::badObject;
                return readDevice(w, *d, false, address, value, settable);
            }
            case Kind::sink: {
                const PulseDevice* d = w.sinkNamed(key->second);
                if (!d) return StatusCode::badObject;
                return readDevice(w, *d, true, address, value, settable);
            }
            case Kind::process: {
                // Process keys are decimal PIDs, so stoi reads them back. A process whose streams
                // have all gone reads as badObject.
                const std::int32_t pid = std::stoi(key->second);
                auto pids = processPIDs(w);
                if (std::find(pids.begin(), pids.end(), pid) == pids.end()) return StatusCode::badObject;
                return readProcess(w, pid, address, value, settable);
            }
            default:
                return StatusCode::badObject;
        }
    });
}

// Runs inside a connection read and holds mutex_ for the whole call, because it hands out IDs.
// Names the server does not know map to unknownObject. The device list gives the non-monitor
// sources first, then every sink.
Status PulseAudioBackend::readSystem(const PulseWorld& world, const PropertyAddress& address,
                                     const PropertyQualifier& qualifier, PropertyValue& value, bool* settable) {
    std::lock_guard lock(mutex_);
    auto sourceID = [&](const std::string& name) -> ObjectID {
        const PulseDevice* d = world.sourceNamed(name);
        return d && !d->isMonitor ? idFor(Kind::source, name) : unknownObject;
    };
    auto sinkID = [&](const std::string& name) -> ObjectID {
        return world.sinkNamed(name) ? idFor(Kind::sink, name) : unknownObject;
    };
    switch (address.selector) {
        case Selector::defaultInput:
            // A monitor as the default source counts as no default input.
            value = std::uint32_t{sourceID(world.defaultSourceName)};
            // This is the only writable system property; setProperty writes it by setting the
            // server's default source.
            if (settable) *settable = true;
            return StatusCode::ok;
        case Selector::defaultOutput:
            value = std::uint32_t{sinkID(world.defaultSinkName)};
            return StatusCode::ok;
        case Selector::devices: {
            std::vector<ObjectID> ids;
            for (const auto& [index, d] : world.sources)
                if (!d.isMonitor) ids.push_back(idFor(Kind::source, d.name));
            for (const auto& [index, d] : world.sinks) ids.push_back(idFor(Kind::sink, d.name));
            value = std::move(ids);
            return StatusCode::ok;
        }
        case Selector::processes: {
            std::vector<ObjectID> ids;
            for (std::int32_t pid : processPIDs(world)) ids.push_back(idFor(Kind::process, std::to_string(pid)));
            value = std::move(ids);
            return StatusCode::ok;
        }
        case Selector::translateUIDToDevice: {
            ObjectID id = unknownObject;
            if (auto* uid = std::get_if<std::string>(&qualifier)) {
                id = sourceID(*uid);
                // The UID is the device's server name, so it is tried first as a non-monitor
                // source and then as a sink.
                if (id == unknownObject) id = sinkID(*uid);
            }
            value = std::uint32_t{id};
            return StatusCode::ok;
        }
        case Selector::translatePIDToProcess: {
            ObjectID id = unknownObject;
            // A PID with no stream on the server, or a qualifier of some other type, gives
            // unknownObject rather than an error.
            if (auto* pid = std::get_if<std::int32_t>(&qualifier)) {
                auto pids = processPIDs(world);
                if (std::find(pids.begin(), pids.end(), *pid) != pids.end())
                    id = idFor(Kind::process, std::to_string(*pid));
            }
            value = std::uint32_t{id};
            return StatusCode::ok;
        }
        default:
            return StatusCode::unknownProperty;
    }
}

// Answers a device's properties from its snapshot entry. Mute and the volume properties exist only
// on a source's input scope at the main element, which is exactly what setProperty can write;
// sinks report none of them.
Status PulseAudioBackend::readDevice(const PulseWorld& world, const PulseDevice& device, bool isSink,
                                     const PropertyAddress& address, PropertyValue& value, bool* settable) {
    const bool inputControl = !isSink && address.scope == Scope::input && address.element == mainElement;
    switch (address.selector) {
        case Selector::deviceUID:
            value = device.name;
            return StatusCode::ok;
        case Selector::name:
            // Falls back to the server name when the device has no description.
            value = device.description.empty() ? device.name : device.description;
            return StatusCode::ok;
        case Selector::nominalSampleRate: {
            auto rate = PulseMapping::sampleRate(device);
            if (!rate) return StatusCode::unknownProperty;
            value = *rate;
            return StatusCode::ok;
        }
        case Selector::transportType:
            value = PulseMapping::transport(device, isSink);
            return StatusCode::ok;
        case Selector::isAlive:
            value = std::uint32_t{PulseMapping::isAlive(device) ? 1u : 0u};
            return StatusCode::ok;
        case Selector::streamConfiguration: {
            // A source captures on the input scope and a sink on the output scope; the other scope
            // gets an empty configuration. For example, a 2-channel sink gives {2} for output and
            // {} for input.
            const bool captures = address.scope == Scope::input ? !isSink : address.scope == Scope::output && isSink;
            if (address.scope != Scope::input && address.scope != Scope::output) return StatusCode::unknownProperty;
            value = captures && device.channels > 0 ? StreamConfiguration{{device.channels}} : StreamConfiguration{};
            return StatusCode::ok;
        }
        case Selector::mute:
            if (!inputControl) return StatusCode::unknownProperty;
            value = std::uint32_t{device.muted ? 1u : 0u};
            if (settable) *settable = true;
            return StatusCode::ok;
        case Selector::volumeScalar: {
            auto v = inputControl ? PulseMapping::scalarVolume(device.volume) : std::nullopt;
            if (!v) return StatusCode::unknownProperty;
            value = *v;
            if (settable) *settable = true;
            return StatusCode::ok;
        }
        case Selector::volumeDecibels: {
            // Decibels are reported only where the device has a decibel volume.
            auto db = inputControl && device.decibelVolume ? PulseMapping::decibels(device.volume) : std::nullopt;
            if (!db) return StatusCode::unknownProperty;
            value = *db;
            if (settable) *settable = true;
            return StatusCode::ok;
        }
        case Selector::volumeDecibelRange: {
            // An empty per-channel volume has no range to report.
            if (!inputControl || !device.decibelVolume || device.volume.empty()) return StatusCode::unknownProperty;
            auto [low, high] = PulseMapping::decibelRange(device.volume);
            value = ValueRange{low, high};
            return StatusCode::ok;
        }
        case Selector::dataSource: {
            // The data source is read only on a sink's output scope.
            auto source = isSink && address.scope == Scope::output ? PulseMapping::dataSource(device) : std::nullopt;
            if (!source) return StatusCode::unknownProperty;
            value = *source;
            return StatusCode::ok;
        }
        case Selector::activeSubDevices: {
            // Only devices that the mapping classes as aggregate have sub-devices. The sub-device
            // is named by their device.master_device property and is looked up as a non-monitor
            // source first, then as a sink.
            if (PulseMapping::transport(device, isSink) != TransportCode::aggregate) return StatusCode::unknownProperty;
            std::vector<ObjectID> subs;
            if (auto it = device.properties.find("device.master_device"); it != device.properties.end()) {
                const PulseDevice* master = world.sourceNamed(it->second);
                if (master && !master->isMonitor) {
                    // mutex_ is held only around idFor, the one step here that touches the ID
                    // tables.
                    std::lock_guard lock(mutex_);
                    subs.push_back(idFor(Kind::source, master->name));
                } else if (world.sinkNamed(it->second)) {
                    std::lock_guard lock(mutex_);
                    subs.push_back(idFor(Kind::sink, it->second));
                }
            }
            value = std::move(subs);
            return StatusCode::ok;
        }
        default:
            return StatusCode::unknownProperty;
    }
}

// Collects the process's recording streams first and its playback streams after them, so the first
// `recording` entries are the recording ones. The bundle ID comes from the first stream with a
// non-empty application.id.
Status PulseAudioBackend::readProcess(const PulseWorld& world, std::int32_t pid, const PropertyAddress& address,
                                      PropertyValue& value, bool*) {
    std::vector<const PulseStream*> streams;
    for (const auto& [i, s] : world.sourceOutputs)
        if (world.pidOf(s) == pid) streams.push_back(&s);
    const size_t recording = streams.size();
    for (const auto& [i, s] : world.sinkInputs)
        if (world.pidOf(s) == pid) streams.push_back(&s);
    switch (address.selector) {
        case Selector::processPID:
            value = pid;
            return StatusCode::ok;
        case Selector::processBundleID:
            for (const PulseStream* s : streams)
                if (auto id = world.streamProperty(*s, "application.id"); id && !id->empty()) {
                    value = *id;
                    return StatusCode::ok;
                }
            return StatusCode::unknownProperty;
        case Selector::processIsRunningInput: {
            bool running = false;
            // Only recording streams count: the process is running input when at least one of them
            // takes input according to the mapping.
            for (size_t i = 0; i < recording; ++i) running = running || PulseMapping::takesInput(world, *streams[i]);
            value = std::uint32_t{running ? 1u : 0u};
            return StatusCode::ok;
        }
        case Selector::processDevices: {
            if (address.scope != Scope::input) return StatusCode::unknownProperty;
            std::vector<ObjectID> ids;
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < recording; ++i) {
                if (!PulseMapping::takesInput(world, *streams[i])) continue;
                // Each source that takes this process's input is listed once, even when the
                // process has several streams from it.
                ObjectID id = idFor(Kind::source, world.sources.at(streams[i]->device).name);
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
            value = std::move(ids);
            return StatusCode::ok;
        }
        default:
            return StatusCode::unknownProperty;
    }
}

// ---- Writes ----

Status PulseAudioBackend::setProperty(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    PropertyValue current;
    bool settable = false;
    // The read checks that the object and property exist, reports whether the property is
    // settable, and yields the current value whose type the new value must match.
    if (Status st = read(object, address, {}, current, &settable); st != StatusCode::ok) return st;
    // The nominal rate can be read but is refused here as unsupported, before the settable check.
    if (address.selector == Selector::nominalSampleRate) return StatusCode::unsupported;
    if (!settable) return StatusCode::illegalOperation;
    // The new value must hold the same alternative as the current one: a uint32 for mute and the
    // default input, a float for volumes.
    if (value.index() != current.index()) return StatusCode::badPropertySize;

    // The only settable system property is the default input, so the value is an object ID. It
    // must resolve to a source that the server still lists as a non-monitor.
    if (object == systemObject) { // the default input
        std::optional<std::pair<Kind, std::string>> key;
        {
            std::lock_guard lock(mutex_);
            key = keyOf(std::get<std::uint32_t>(value));
        }
        const bool isInput = key && key->first == Kind::source && connection_->read([&](const PulseWorld& w) {
            const PulseDevice* d = w.sourceNamed(key->second);
            return d && !d->isMonitor;
        });
        if (!isInput) return StatusCode::badDevice;
        return status(connection_->setDefaultSource(key->second));
    }

    std::string name;
    {
        std::lock_guard lock(mutex_);
        name = keyOf(object)->second; // only sources have settable properties
    }
    // The current per-channel volume is passed to the write helpers, which scale from it. A source
    // that is missing yields an empty vector.
    const auto volume = connection_->read([&](const PulseWorld& w) {
        const PulseDevice* d = w.sourceNamed(name);
        return d ? d->volume : std::vector<std::uint32_t>{};
    });
    const bool volumeWrite = address.selector == Selector::volumeScalar || address.selector == Selector::volumeDecibels;
    // A device that left the server has no volume to scale: say so rather than report a write that never happened.
    if (volumeWrite && volume.empty()) return StatusCode::badObject;
    switch (address.selector) {
        case Selector::mute:
            return status(connection_->setSourceMute(name, std::get<std::uint32_t>(value) != 0));
        case Selector::volumeScalar: {
            auto target = PulseMapping::scalarWrite(volume, std::get<float>(value));
            if (!target) return StatusCode::ok; // already above 100 %: never cut silently
            return status(connection_->setSourceVolume(name, *target));
        }
        case Selector::volumeDecibels:
            return status(
                connection_->setSourceVolume(name, PulseMapping::decibelWrite(volume, std::get<float>(value))));
        default:
            return StatusCode::illegalOperation;
    }
}

// ---- Listeners ----

Status PulseAudioBackend::addPropertyListener(ObjectID object, const PropertyAddress& address,
                                              std::shared_ptr<DispatchQueue> queue, ListenerBlock block,
                                              ListenerToken& token) {
    // Only IDs already handed out are accepted; an ID stays known after its device leaves, so the
    // listener outlives the device. The block and the active flag are shared, so fire can post
    // them without keeping the listener entry alive.
    if (!queue || !block) return StatusCode::unspecified;
    std::lock_guard lock(mutex_);
    if (object != systemObject && !keyOf(object)) return StatusCode::badObject;
    token = nextToken_++;
    listeners_[token] = Listener{object, address, std::move(queue), std::make_shared<ListenerBlock>(std::move(block)),
                                 std::make_shared<std::atomic<bool>>(true)};
    return StatusCode::ok;
}

// The listener is found by its token alone; the object and address arguments are ignored. Clearing
// active stops blocks that are already posted from running.
Status PulseAudioBackend::removePropertyListener(ObjectID, const PropertyAddress&, ListenerToken token) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(token);
    if (it == listeners_.end()) return StatusCode::unknownProperty;
    it->second.active->store(false);
    listeners_.erase(it);
    return StatusCode::ok;
}

// A listener matches when everything changed, or when a change names its object with either its
// selector or selector 0, which stands for any property of that object. For example, the change
// {source 5, 0} hits every listener on source 5.
void PulseAudioBackend::fire(const std::vector<std::pair<ObjectID, std::uint32_t>>& changes, bool everything) {
    // Called on the main loop's thread; only posts.
    std::lock_guard lock(mutex_);
    for (const auto& [token, l] : listeners_) {
        bool hit = everything;
        for (const auto& [object, selector] : changes)
            hit = hit || (l.object == object && (selector == 0 || l.address.selector == selector));
        if (!hit) continue;
        // The task takes copies of the shared block and flag, so it still runs safely after the
        // listener has been removed; the cleared flag then makes it do nothing.
        l.queue->async([block = l.block, active = l.active, object = l.object, address = l.address] {
            if (active->load()) (*block)(object, address);
        });
    }
}

// Turns connection events into listener notifications and tap-queue work. Losing or regaining the
// server notifies every listener. Regaining it also reopens dead streams on the tap queue.
void PulseAudioBackend::onEvent(const PulseConnection::Event& event) {
    using Facility = PulseConnection::Facility;
    using EventKind = PulseConnection::EventKind;
    if (event.kind == EventKind::lost || event.kind == EventKind::ready) {
        if (event.kind == EventKind::ready) tapQueue_->async([this] { recover(); });
        fire({}, true);
        return;
    }
    std::vector<std::pair<ObjectID, std::uint32_t>> changes;
    bool processes = false;
    switch (event.facility) {
        case Facility::server:
            // A server change may move either default, so listeners on both are notified.
            changes = {{systemObject, Selector::defaultInput}, {systemObject, Selector::defaultOutput}};
            break;
        case Facility::source:
        case Facility::sink: {
            ObjectID id;
            {
                std::lock_guard lock(mutex_);
                // An event can name a device not seen before, and idFor gives it an ID here.
                id = idFor(event.facility == Facility::source ? Kind::source : Kind::sink, event.name);
            }
            changes.push_back({id, 0});
            // Adding or removing a device also changes the device list; a plain change touches
            // only the device itself.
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
                // Playback-stream changes matter only while an aggregate exists. followTaps then
                // runs on the tap queue, not on the thread that delivered the event.
                tapping = !aggregates_.empty();
            }
            if (tapping) tapQueue_->async([this] { followTaps(); });
            processes = true;
            break;
        }
        case Facility::sourceOutput:
        case Facility::client:
            processes = true;
            break;
    }
    // Processes are derived from streams. Any stream or client change therefore notifies the
    // process list and every process ID handed out so far.
    if (processes) {
        changes.push_back({systemObject, Selector::processes});
        std::lock_guard lock(mutex_);
        for (const auto& [key, id] : ids_)
            if (key.first == Kind::process) changes.push_back({id, 0});
    }
    fire(changes, false);
}

// ---- IO procedures ----

Status PulseAudioBackend::createIOProc(ObjectID device, IOBlock block, IOProcID& procID) {
    if (!block) return StatusCode::unspecified;
    std::lock_guard lock(mutex_);
    auto key = keyOf(device);
    // Only sources, sinks and existing aggregates take IO procedures. Nothing is opened until
    // startDevice.
    if (!key || key->first == Kind::process || key->first == Kind::tap) return StatusCode::badObject;
    if (key->first == Kind::aggregate && !aggregates_.count(device)) return StatusCode::badObject;
    auto proc = std::make_shared<IOProc>();
    proc->device = device;
    proc->kind = key->first;
    proc->block = std::make_shared<IOBlock>(std::move(block));
    procID = nextProc_++;
    procs_[procID] = std::move(proc);
    return StatusCode::ok;
}

// The procedure is unregistered first, so recover and followTaps no longer find it; its streams
// are then closed under its own mutex. The device must be the one the procedure was created for.
Status PulseAudioBackend::destroyIOProc(ObjectID device, IOProcID procID) {
    std::shared_ptr<IOProc> proc;
    {
        std::lock_guard lock(mutex_);
        auto it = procs_.find(procID);
        if (it == procs_.end() || it->second->device != device) return StatusCode::badObject;
        proc = it->second;
        procs_.erase(it);
    }
    std::lock_guard lock(proc->mutex);
    proc->running = false;
    proc->stream.reset();
    proc->taps.clear();
    return StatusCode::ok;
}

// Starting a procedure that is already running does nothing. A source opens its record stream
// before it is marked running, so a failed open leaves it stopped. An aggregate is marked running
// and then follows its taps straight away on the caller's thread. That call comes after the
// procedure's mutex is released, because followTaps takes it.
Status PulseAudioBackend::startDevice(ObjectID device, IOProcID procID) {
    std::shared_ptr<IOProc> proc;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        auto it = procs_.find(procID);
        if (it == procs_.end() || it->second->device != device) return StatusCode::badObject;
        proc = it->second;
        name = keyOf(device)->second;
    }
    {
        std::lock_guard lock(proc->mutex);
        if (proc->running) return StatusCode::ok;
        if (proc->kind == Kind::source)
            if (Status st = openSource(*proc, name); st != StatusCode::ok) return st;
        proc->running = true; // a sink has nothing to capture; an aggregate follows its taps
    }
    if (proc->kind == Kind::aggregate) followTaps();
    return StatusCode::ok;
}

// A record stream of the source for a procedure; with its mutex held.
Status PulseAudioBackend::openSource(IOProc& proc, const std::string& name) {
    auto options = connection_->read([&](const PulseWorld& w) -> std::optional<PulseRecordStream::Options> {
        const PulseDevice* d = w.sourceNamed(name);
        if (!d || d->isMonitor) return std::nullopt;
        // A source with no known rate is opened at 48000 Hz, and with at least one channel.
        return PulseRecordStream::Options{name, PulseMapping::sampleRate(*d) ? d->rate : 48000u,
                                          std::max<std::uint32_t>(1, d->channels), std::nullopt};
    });
    // A missing source gives badObject while the server is connected, and notRunning once it is
    // gone.
    if (!options) return connection_->connected() ? StatusCode::badObject : StatusCode::notRunning;
    auto stream = std::make_unique<PulseRecordStream>(*connection_, *options, deliverTo(proc.block));
    // If the stream fails to start, it is dropped, its error is mapped to a status, and
    // proc.stream is left as it was.
    if (int error = stream->start()) return status(error);
    proc.stream = std::move(stream);
    return StatusCode::ok;
}

// After the server came back, the streams of running procedures died with the
// old connection: open them again, so capture goes on by itself.
void PulseAudioBackend::recover() {
    std::vector<std::pair<std::shared_ptr<IOProc>, std::string>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, proc] : procs_) running.emplace_back(proc, keyOf(proc->device)->second);
    }
    for (auto& [proc, name] : running) {
        std::lock_guard lock(proc->mutex);
        if (!proc->running) continue;
        // A source stream is reopened when it is missing or no longer running; proc->running stays
        // set either way.
        if (proc->kind == Kind::source && (!proc->stream || !proc->stream->running())) {
            proc->stream.reset();
            openSource(*proc, name); // a source not back yet is opened when it is added
        }
        // Dead monitor streams are erased, which frees their loudness slots, so the followTaps
        // call below can open fresh ones.
        for (auto it = proc->taps.begin(); it != proc->taps.end();)
            it = it->second->stream->running() ? std::next(it) : proc->taps.erase(it);
    }
    followTaps();
}

// Unlike destroyIOProc, this leaves the procedure registered, so it can be started again.
Status PulseAudioBackend::stopDevice(ObjectID device, IOProcID procID) {
    std::shared_ptr<IOProc> proc;
    {
        std::lock_guard lock(mutex_);
        auto it = procs_.find(procID);
        if (it == procs_.end() || it->second->device != device) return StatusCode::badObject;
        proc = it->second;
    }
    std::lock_guard lock(proc->mutex);
    proc->running = false;
    proc->stream.reset();
    proc->taps.clear();
    return StatusCode::ok;
}

// ---- Taps and aggregates ----

Status PulseAudioBackend::createProcessTap(const TapDescription& description, ObjectID& tap) {
    std::lock_guard lock(mutex_);
    // A tap with no UUID gets a key generated from the next ID. A repeated UUID reuses the
    // existing ID and replaces that tap's description.
    tap = idFor(Kind::tap, description.uuid.empty() ? "tap " + std::to_string(nextID_) : description.uuid);
    taps_[tap] = description;
    return StatusCode::ok;
}

Status PulseAudioBackend::destroyProcessTap(ObjectID tap) {
    std::lock_guard lock(mutex_);
    // The ID stays in the ID tables, but reads of it then find no tap.
    return taps_.erase(tap) ? StatusCode::ok : StatusCode::badObject;
}

Status PulseAudioBackend::createAggregateDevice(const AggregateDescription& description, ObjectID& device) {
    std::lock_guard lock(mutex_);
    // Every sub-tap must match the UUID of an existing tap. Taps are matched by UUID, not by ID.
    for (const auto& sub : description.taps) {
        bool known = false;
        for (const auto& [id, tap] : taps_) known = known || tap.uuid == sub.uid;
        if (!known) return StatusCode::badObject;
    }
    device = idFor(Kind::aggregate, description.uid.empty() ? "aggregate " + std::to_string(nextID_) : description.uid);
    aggregates_[device] = description;
    return StatusCode::ok;
}

// Procedures on the aggregate are unregistered along with it, and their monitor streams are
// closed.
Status PulseAudioBackend::destroyAggregateDevice(ObjectID device) {
    std::vector<std::shared_ptr<IOProc>> procs;
    {
        std::lock_guard lock(mutex_);
        if (!aggregates_.erase(device)) return StatusCode::badObject;
        for (auto it = procs_.begin(); it != procs_.end();) {
            if (it->second->device == device) {
                procs.push_back(it->second);
                it = procs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& proc : procs) {
        std::lock_guard lock(proc->mutex);
        proc->running = false;
        proc->taps.clear();
    }
    return StatusCode::ok;
}

// Opens a monitor stream for every playback stream of the tapped processes
// and closes those whose playback ended. Runs on the tap queue, or on the
// caller of startDevice.
void PulseAudioBackend::followTaps() {
    // One entry per tap of each aggregate procedure, holding the PIDs the tap names and whether it
    // takes every process except those.
    struct Wanted {
        std::shared_ptr<IOProc> proc;
        std::set<std::int32_t> pids;
        bool exclusive = false;
    };
    std::vector<Wanted> wanted;
    {
        // The wanted entries are gathered under mutex_. Taking the snapshot and opening streams
        // happen after the mutex is released.
        std::lock_guard lock(mutex_);
        for (const auto& [procID, proc] : procs_) {
            if (proc->kind != Kind::aggregate) continue;
            auto aggregate = aggregates_.find(proc->device);
            if (aggregate == aggregates_.end()) continue;
            for (const auto& sub : aggregate->second.taps)
                for (const auto& [tapID, tap] : taps_) {
                    if (tap.uuid != sub.uid) continue;
                    Wanted w{proc, {}, tap.exclusive};
                    for (ObjectID process : tap.processes)
                        if (auto key = keyOf(process); key && key->first == Kind::process)
                            w.pids.insert(std::stoi(key->second));
                    wanted.push_back(std::move(w));
                }
        }
    }
    // One snapshot serves every procedure in this pass.
    const PulseWorld world = connection_->snapshot();
    for (auto& w : wanted) {
        std::map<std::uint32_t, PulseRecordStream::Options> streams;
        for (const auto& [index, input] : world.sinkInputs) {
            auto pid = world.pidOf(input);
            // Example: for a tap of PIDs {42} that is not exclusive, a sink input of PID 42 is
            // kept and one of PID 7 is skipped; an exclusive tap inverts this. Inputs without a
            // PID are never tapped.
            if (!pid || (w.pids.count(*pid) > 0) == w.exclusive) continue;
            auto sink = world.sinks.find(input.device);
            if (sink == world.sinks.end() || sink->second.monitorSourceName.empty()) continue;
            // Each playback stream is captured from its sink's monitor, mono at tapRate, with the
            // sink input's index passed in the options.
            streams[index] =
                PulseRecordStream::Options{sink->second.monitorSourceName, std::uint32_t(tapRate), 1, index};
        }
        std::lock_guard lock(w.proc->mutex);
        // A procedure stopped since the gather opens nothing.
        if (!w.proc->running) continue;
        // Taps whose sink input is gone are closed first, which frees their slots before new ones
        // are claimed.
        for (auto it = w.proc->taps.begin(); it != w.proc->taps.end();)
            it = streams.count(it->first) ? std::next(it) : w.proc->taps.erase(it);
        for (const auto& [index, options] : streams) {
            // A sink input that is already tapped keeps its stream.
            if (w.proc->taps.count(index)) continue;
            auto slot = w.proc->board->claim();
            // With every slot taken, the remaining inputs wait for a later pass.
            if (!slot) break;
            auto tap = std::make_unique<TapStream>();
            tap->board = w.proc->board;
            tap->slot = *slot;
            tap->stream = std::make_unique<PulseRecordStream>(*connection_, options,
                                                              deliverIfLoudest(w.proc->block, w.proc->board, *slot));
            // A stream that fails to start is destroyed here, which releases its slot; it is tried
            // again on the next pass.
            if (tap->stream->start() == 0) w.proc->taps[index] = std::move(tap);
        }
    }
}

} // namespace talvane::hal
