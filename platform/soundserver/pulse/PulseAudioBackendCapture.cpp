// IO procedures, process taps and aggregates: record streams of sources, and
// monitor streams of the tapped processes' playback.
#include "platform/soundserver/pulse/PulseAudioBackend.hpp"
#include "platform/soundserver/pulse/PulseLog.hpp"
#include "platform/soundserver/pulse/PulseMapping.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <set>

namespace talvane::hal {

namespace {

PulseRecordStream::Sink deliverTo(std::shared_ptr<AudioHardware::IOBlock> block) {
    return [block = std::move(block)](const float* frames, size_t count, uint32_t channels) {
        // Built on the stack: the IO path never allocates.
        AudioBuffer buffer{channels, static_cast<std::uint32_t>(count * channels * sizeof(float)),
                           const_cast<float*>(frames)};
        AudioBufferList input{1, &buffer};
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
    static constexpr std::size_t slots = 32;
    std::array<std::atomic<float>, slots> level{};
    std::array<std::atomic<bool>, slots> used{};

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
    void release(std::size_t slot) {
        level[slot] = 0;
        used[slot] = false;
    }
    // Whether `slot`, now at `current`, is the loudest (the lower slot wins a tie).
    bool loudest(std::size_t slot, float current) const {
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
        for (std::size_t i = 0; i < n; ++i) sum += double(frames[i]) * frames[i];
        const float power = n ? float(sum / n) : 0.0f;
        const float level = 0.7f * board->level[slot].load() + 0.3f * power;
        board->level[slot] = level;
        if (board->loudest(slot, level)) deliver(frames, count, channels);
    };
}

// One monitor stream of a tapped playback stream, holding its slot.
struct TapStream {
    std::shared_ptr<Loudest> board;
    std::size_t slot = 0;
    std::unique_ptr<PulseRecordStream> stream;
    ~TapStream() {
        stream.reset(); // no callback runs after this
        board->release(slot);
    }
};

} // namespace

struct PulseAudioBackend::IOProc {
    ObjectID device = 0;
    Kind kind = Kind::source;
    std::shared_ptr<IOBlock> block;
    std::mutex mutex; // guards the fields below; taken without the backend's mutex
    bool running = false;
    std::unique_ptr<PulseRecordStream> stream; // a source
    std::shared_ptr<Loudest> board = std::make_shared<Loudest>();
    std::map<std::uint32_t, std::unique_ptr<TapStream>> taps; // an aggregate: by sink-input
};

PulseAudioBackend::~PulseAudioBackend() {
    connection_->removeObserver(observer_);
    // The tap queue may be following taps or reopening streams right now:
    // it finishes first, so it opens no stream after the ones below are
    // closed (such a stream would outlive the connection).
    tapQueue_.reset(); // runs what is due, then ends its thread
    std::map<IOProcID, std::shared_ptr<IOProc>> procs;
    {
        std::lock_guard lock(mutex_);
        procs.swap(procs_);
        for (auto& [token, listener] : listeners_) listener.active->store(false);
        listeners_.clear();
    }
    for (auto& [id, proc] : procs) {
        std::lock_guard lock(proc->mutex);
        proc->running = false; // a startDevice still following taps opens nothing more
        proc->stream.reset();
        proc->taps.clear();
    }
    connection_.reset();
}

Status PulseAudioBackend::createIOProc(ObjectID device, IOBlock block, IOProcID& procID) {
    if (!block) return StatusCode::unspecified;
    std::lock_guard lock(mutex_);
    auto key = ids_.keyOf(device);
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

Status PulseAudioBackend::startDevice(ObjectID device, IOProcID procID) {
    std::shared_ptr<IOProc> proc;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        auto it = procs_.find(procID);
        if (it == procs_.end() || it->second->device != device) return StatusCode::badObject;
        proc = it->second;
        name = ids_.keyOf(device)->second;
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
        return PulseRecordStream::Options{name, PulseMapping::sampleRate(*d) ? d->rate : 48000u,
                                          std::max<std::uint32_t>(1, d->channels), std::nullopt};
    });
    if (!options) return connection_->connected() ? StatusCode::badObject : StatusCode::notRunning;
    auto stream = std::make_unique<PulseRecordStream>(*connection_, *options, deliverTo(proc.block));
    // The status loses the server's reason, and after a reconnection nobody
    // waits for it: the log keeps it.
    if (int error = stream->start()) {
        logFailure("recording from " + name + " failed", error);
        return status(error);
    }
    proc.stream = std::move(stream);
    return StatusCode::ok;
}

// After the server came back, the streams of running procedures died with the
// old connection: open them again, so capture goes on by itself.
void PulseAudioBackend::recover() {
    std::vector<std::pair<std::shared_ptr<IOProc>, std::string>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, proc] : procs_) running.emplace_back(proc, ids_.keyOf(proc->device)->second);
    }
    for (auto& [proc, name] : running) {
        std::lock_guard lock(proc->mutex);
        if (!proc->running) continue;
        if (proc->kind == Kind::source && (!proc->stream || !proc->stream->running())) {
            proc->stream.reset();
            openSource(*proc, name); // a source not back yet is opened when it is added
        }
        for (auto it = proc->taps.begin(); it != proc->taps.end();)
            it = it->second->stream->running() ? std::next(it) : proc->taps.erase(it);
    }
    followTaps();
}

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

Status PulseAudioBackend::createProcessTap(const TapDescription& description, ObjectID& tap) {
    std::lock_guard lock(mutex_);
    tap = ids_.idFor(Kind::tap, description.uuid.empty() ? "tap " + std::to_string(++unnamed_) : description.uuid);
    taps_[tap] = description;
    return StatusCode::ok;
}

Status PulseAudioBackend::destroyProcessTap(ObjectID tap) {
    std::lock_guard lock(mutex_);
    if (!taps_.erase(tap)) return StatusCode::badObject;
    ids_.forget(tap);
    return StatusCode::ok;
}

Status PulseAudioBackend::createAggregateDevice(const AggregateDescription& description, ObjectID& device) {
    std::lock_guard lock(mutex_);
    for (const auto& sub : description.taps) {
        bool known = false;
        for (const auto& [id, tap] : taps_) known = known || tap.uuid == sub.uid;
        if (!known) return StatusCode::badObject;
    }
    device = ids_.idFor(Kind::aggregate,
                        description.uid.empty() ? "aggregate " + std::to_string(++unnamed_) : description.uid);
    aggregates_[device] = description;
    return StatusCode::ok;
}

Status PulseAudioBackend::destroyAggregateDevice(ObjectID device) {
    std::vector<std::shared_ptr<IOProc>> procs;
    {
        std::lock_guard lock(mutex_);
        if (!aggregates_.erase(device)) return StatusCode::badObject;
        ids_.forget(device);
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
    struct Wanted {
        std::shared_ptr<IOProc> proc;
        std::set<std::int32_t> pids;
        bool exclusive = false;
    };
    std::vector<Wanted> wanted;
    {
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
                        if (auto key = ids_.keyOf(process); key && key->first == Kind::process)
                            w.pids.insert(std::stoi(key->second));
                    wanted.push_back(std::move(w));
                }
        }
    }
    const PulseWorld world = connection_->snapshot();
    for (auto& w : wanted) {
        std::map<std::uint32_t, PulseRecordStream::Options> streams;
        for (const auto& [index, input] : world.sinkInputs) {
            auto pid = world.pidOf(input);
            if (!pid || (w.pids.count(*pid) > 0) == w.exclusive) continue;
            auto sink = world.sinks.find(input.device);
            if (sink == world.sinks.end() || sink->second.monitorSourceName.empty()) continue;
            streams[index] =
                PulseRecordStream::Options{sink->second.monitorSourceName, std::uint32_t(tapRate), 1, index};
        }
        std::lock_guard lock(w.proc->mutex);
        if (!w.proc->running) continue;
        for (auto it = w.proc->taps.begin(); it != w.proc->taps.end();)
            it = streams.count(it->first) ? std::next(it) : w.proc->taps.erase(it);
        for (const auto& [index, options] : streams) {
            if (w.proc->taps.count(index)) continue;
            auto slot = w.proc->board->claim();
            if (!slot) break;
            auto tap = std::make_unique<TapStream>();
            tap->board = w.proc->board;
            tap->slot = *slot;
            tap->stream = std::make_unique<PulseRecordStream>(*connection_, options,
                                                              deliverIfLoudest(w.proc->block, w.proc->board, *slot));
            // A stream that cannot be monitored is tried again at the next
            // change of the playback streams.
            if (const int error = tap->stream->start())
                logFailure("monitoring the playback stream " + std::to_string(index) + " failed", error);
            else
                w.proc->taps[index] = std::move(tap);
        }
    }
}

} // namespace talvane::hal
