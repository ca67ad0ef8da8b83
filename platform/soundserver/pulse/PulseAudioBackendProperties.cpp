// Property reads and writes: answered from the connection's mirror, written
// through the connection.
#include "platform/soundserver/pulse/PulseAudioBackend.hpp"
#include "platform/soundserver/pulse/PulseMapping.hpp"

#include <algorithm>

namespace talvane::hal {

// Each pid is listed once, however many streams it owns: recording streams (source outputs) are
// scanned first, then playback streams (sink inputs), each in index order, and streams whose pid
// is unknown are skipped. For example, source outputs with pids 10 and 10 and sink inputs with
// pids 20 and 10 give {10, 20}.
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

// A property counts as present exactly when reading it with an empty qualifier succeeds. The
// translate selectors still succeed with an empty qualifier, because they then answer
// unknownObject.
bool PulseAudioBackend::hasProperty(ObjectID object, const PropertyAddress& address) {
    PropertyValue value;
    return read(object, address, {}, value, nullptr) == StatusCode::ok;
}

// The caller's flag is written only on success; after a failed read it keeps whatever it held.
Status PulseAudioBackend::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    PropertyValue value;
    bool s = false;
    Status st = read(object, address, {}, value, &s);
    if (st == StatusCode::ok) settable = s;
    return st;
}

Status PulseAudioBackend::getProperty(ObjectID object, const PropertyAddress& address,
                                      const PropertyQualifier& qualifier, PropertyValue& value) {
    return read(object, address, qualifier, value, nullptr);
}

// This is the one reader behind hasProperty, isPropertySettable, getProperty and setProperty. The
// settable flag starts false, so only the branches that set it report a property as writable.
Status PulseAudioBackend::read(ObjectID object, const PropertyAddress& address, const PropertyQualifier& qualifier,
                               PropertyValue& value, bool* settable) {
    if (settable) *settable = false;
    if (object == systemObject)
        return connection_->read(
            [&](const PulseWorld& w) { return readSystem(w, address, qualifier, value, settable); });
    // The key is copied out and mutex_ is released before connection_->read. readDevice and
    // readProcess lock mutex_ themselves inside that call, and std::mutex cannot be locked twice
    // by one thread.
    std::optional<std::pair<Kind, std::string>> key;
    {
        std::lock_guard lock(mutex_);
        key = ids_.keyOf(object);
        if (!key) return StatusCode::badObject;
        // Taps and aggregates exist only in this backend's maps, so they are answered under mutex_
        // without looking at the server. An id whose tap is gone reports badObject.
        if (key->first == Kind::tap) {
            if (!taps_.count(object)) return StatusCode::badObject;
            // A tap answers only its format, which is always tapRate, whatever rate the tapped
            // devices run at.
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
                // Each sub-tap contributes one mono channel, matching the one-channel monitor
                // streams opened in followTaps; an aggregate of two taps gives {1, 1}. The output
                // scope is empty, and any other scope is unknown.
                case Selector::streamConfiguration:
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
                // Monitor sources are never exposed as devices. A name that has left the server,
                // or is now a monitor, gives badObject even though its id still resolves.
                if (!d || d->isMonitor) return StatusCode::badObject;
                return readDevice(w, *d, false, address, value, settable);
            }
            case Kind::sink: {
                const PulseDevice* d = w.sinkNamed(key->second);
                if (!d) return StatusCode::badObject;
                return readDevice(w, *d, true, address, value, settable);
            }
            case Kind::process: {
                // Process keys are the pid in decimal. A process is alive only while at least one
                // of its streams carries that pid.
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

// This runs inside connection_->read. mutex_ is held because ids_.idFor may hand out new ids while
// device lists and translations are built.
Status PulseAudioBackend::readSystem(const PulseWorld& world, const PropertyAddress& address,
                                     const PropertyQualifier& qualifier, PropertyValue& value, bool* settable) {
    std::lock_guard lock(mutex_);
    auto sourceID = [&](const std::string& name) -> ObjectID {
        const PulseDevice* d = world.sourceNamed(name);
        return d && !d->isMonitor ? ids_.idFor(Kind::source, name) : unknownObject;
    };
    auto sinkID = [&](const std::string& name) -> ObjectID {
        return world.sinkNamed(name) ? ids_.idFor(Kind::sink, name) : unknownObject;
    };
    switch (address.selector) {
        // Only the default input is writable. setProperty relies on this flag to accept writes to
        // the system object.
        case Selector::defaultInput:
            // A monitor as the default source counts as no default input.
            value = std::uint32_t{sourceID(world.defaultSourceName)};
            if (settable) *settable = true;
            return StatusCode::ok;
        case Selector::defaultOutput:
            value = std::uint32_t{sinkID(world.defaultSinkName)};
            return StatusCode::ok;
        // Non-monitor sources come first, then sinks, each in the server's index order.
        case Selector::devices: {
            std::vector<ObjectID> ids;
            for (const auto& [index, d] : world.sources)
                if (!d.isMonitor) ids.push_back(ids_.idFor(Kind::source, d.name));
            for (const auto& [index, d] : world.sinks) ids.push_back(ids_.idFor(Kind::sink, d.name));
            value = std::move(ids);
            return StatusCode::ok;
        }
        case Selector::processes: {
            std::vector<ObjectID> ids;
            for (std::int32_t pid : processPIDs(world)) ids.push_back(ids_.idFor(Kind::process, std::to_string(pid)));
            value = std::move(ids);
            return StatusCode::ok;
        }
        // The qualifier is a device name. A non-monitor source wins over a sink of the same name.
        // A missing or non-string qualifier, or no match, still returns ok with unknownObject.
        case Selector::translateUIDToDevice: {
            ObjectID id = unknownObject;
            if (auto* uid = std::get_if<std::string>(&qualifier)) {
                id = sourceID(*uid);
                if (id == unknownObject) id = sinkID(*uid);
            }
            value = std::uint32_t{id};
            return StatusCode::ok;
        }
        // A pid with no live streams yields unknownObject, so no process id is made for it.
        case Selector::translatePIDToProcess: {
            ObjectID id = unknownObject;
            if (auto* pid = std::get_if<std::int32_t>(&qualifier)) {
                auto pids = processPIDs(world);
                if (std::find(pids.begin(), pids.end(), *pid) != pids.end())
                    id = ids_.idFor(Kind::process, std::to_string(*pid));
            }
            value = std::uint32_t{id};
            return StatusCode::ok;
        }
        default:
            return StatusCode::unknownProperty;
    }
}

Status PulseAudioBackend::readDevice(const PulseWorld& world, const PulseDevice& device, bool isSink,
                                     const PropertyAddress& address, PropertyValue& value, bool* settable) {
    // Mute and volume exist only on a source, at input scope, on the main element. Sinks expose no
    // volume controls here.
    const bool inputControl = !isSink && address.scope == Scope::input && address.element == mainElement;
    switch (address.selector) {
        case Selector::deviceUID:
            value = device.name;
            return StatusCode::ok;
        case Selector::name:
            // This falls back to the server's device name when the description is empty.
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
        case Selector::icon: {
            // The sound server names an icon of the desktop's icon theme.
            const auto it = device.properties.find("device.icon_name");
            if (it == device.properties.end() || it->second.empty()) return StatusCode::unknownProperty;
            value = it->second;
            return StatusCode::ok;
        }
        case Selector::isAlive:
            value = std::uint32_t{PulseMapping::isAlive(device) ? 1u : 0u};
            return StatusCode::ok;
        case Selector::streamConfiguration: {
            // A device captures at input scope when it is a source and at output scope when it is
            // a sink. A 2-channel sink asked at output gives {2}; asked at input it gives an empty
            // configuration, as does a device with 0 channels.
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
            // Decibels are offered only when the server reports the device's volume as
            // decibel-based.
            auto db = inputControl && device.decibelVolume ? PulseMapping::decibels(device.volume) : std::nullopt;
            if (!db) return StatusCode::unknownProperty;
            value = *db;
            if (settable) *settable = true;
            return StatusCode::ok;
        }
        case Selector::volumeDecibelRange: {
            // The range is readable but never marked settable, so writes to it fail with
            // illegalOperation.
            if (!inputControl || !device.decibelVolume || device.volume.empty()) return StatusCode::unknownProperty;
            auto [low, high] = PulseMapping::decibelRange(device.volume);
            value = ValueRange{low, high};
            return StatusCode::ok;
        }
        case Selector::dataSource: {
            auto source = isSink && address.scope == Scope::output ? PulseMapping::dataSource(device) : std::nullopt;
            if (!source) return StatusCode::unknownProperty;
            value = *source;
            return StatusCode::ok;
        }
        case Selector::activeSubDevices: {
            // Only a device that the transport mapping marks as aggregate answers this. Its single
            // sub-device is named by "device.master_device": a non-monitor source is tried first,
            // then a sink. Any other name gives an empty list.
            if (PulseMapping::transport(device, isSink) != TransportCode::aggregate) return StatusCode::unknownProperty;
            std::vector<ObjectID> subs;
            if (auto it = device.properties.find("device.master_device"); it != device.properties.end()) {
                const PulseDevice* master = world.sourceNamed(it->second);
                if (master && !master->isMonitor) {
                    std::lock_guard lock(mutex_);
                    subs.push_back(ids_.idFor(Kind::source, master->name));
                } else if (world.sinkNamed(it->second)) {
                    std::lock_guard lock(mutex_);
                    subs.push_back(ids_.idFor(Kind::sink, it->second));
                }
            }
            value = std::move(subs);
            return StatusCode::ok;
        }
        default:
            return StatusCode::unknownProperty;
    }
}

// Recording streams are gathered first, so streams[0, recording) are source outputs and the rest
// are playback. No process property sets the settable flag, so all of them stay read-only.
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
        case Selector::processApplicationName: {
            // The answer is the first non-empty value among the process's streams, with recording
            // streams searched before playback ones.
            const char* key = address.selector == Selector::processBundleID ? "application.id" : "application.name";
            for (const PulseStream* s : streams)
                if (auto text = world.streamProperty(*s, key); text && !text->empty()) {
                    value = *text;
                    return StatusCode::ok;
                }
            return StatusCode::unknownProperty;
        }
        case Selector::processIsRunningInput: {
            bool running = false;
            // Only recording streams that takesInput accepts count; playback alone reports 0.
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
                // Several streams on one source give that source's id once.
                ObjectID id = ids_.idFor(Kind::source, world.sources.at(streams[i]->device).name);
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
            value = std::move(ids);
            return StatusCode::ok;
        }
        default:
            return StatusCode::unknownProperty;
    }
}

// Checks run in a fixed order. The read comes first, so unknown objects or properties fail with
// the read's status. A nominal rate is readable but reported unsupported. Then the settable flag
// is checked, and the new value must hold the same variant alternative as the current one; for
// example, a float written to mute, which holds a uint32, gives badPropertySize.
Status PulseAudioBackend::setProperty(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    PropertyValue current;
    bool settable = false;
    if (Status st = read(object, address, {}, current, &settable); st != StatusCode::ok) return st;
    if (address.selector == Selector::nominalSampleRate) return StatusCode::unsupported;
    if (!settable) return StatusCode::illegalOperation;
    if (value.index() != current.index()) return StatusCode::badPropertySize;

    // The system object's only settable property is defaultInput, so the value is a uint32 object
    // id. It must name a source that is still present and not a monitor, otherwise the write fails
    // with badDevice.
    if (object == systemObject) { // the default input
        std::optional<std::pair<Kind, std::string>> key;
        {
            std::lock_guard lock(mutex_);
            key = ids_.keyOf(std::get<std::uint32_t>(value));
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
        name = ids_.keyOf(object)->second; // only sources have settable properties
    }
    // The current per-channel volumes come from the mirror. The scalar and decibel writes derive
    // the new per-channel values from them.
    const auto volume = connection_->read([&](const PulseWorld& w) {
        const PulseDevice* d = w.sourceNamed(name);
        return d ? d->volume : std::vector<std::uint32_t>{};
    });
    const bool volumeWrite = address.selector == Selector::volumeScalar || address.selector == Selector::volumeDecibels;
    // A device that left the server has no volume to scale: say so rather than report a write that never happened.
    if (volumeWrite && volume.empty()) return StatusCode::badObject;
    switch (address.selector) {
        case Selector::mute:
            // Any non-zero value mutes; zero unmutes.
            return status(connection_->setSourceMute(name, std::get<std::uint32_t>(value) != 0));
        case Selector::volumeScalar: {
            auto target = PulseMapping::scalarWrite(volume, std::get<float>(value));
            if (!target) return StatusCode::ok; // already above 100 %: never cut silently
            return status(connection_->setSourceVolume(name, *target));
        }
        case Selector::volumeDecibels:
            // Unlike the scalar write, the decibel write is always sent to the server.
            return status(
                connection_->setSourceVolume(name, PulseMapping::decibelWrite(volume, std::get<float>(value))));
        default:
            return StatusCode::illegalOperation;
    }
}

} // namespace talvane::hal
