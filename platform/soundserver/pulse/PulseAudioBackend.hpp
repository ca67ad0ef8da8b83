#pragma once

#include "platform/soundserver/AudioHardware.hpp"
#include "platform/soundserver/pulse/PulseConnection.hpp"
#include "platform/soundserver/pulse/PulseObjectIDs.hpp"
#include "platform/soundserver/pulse/PulseRecordStream.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace talvane::hal {

// The audio hardware layer over a PulseAudio (or PipeWire pulse) server.
//
// Objects: the system object; one device per source that is not a monitor
// and per sink; one process per pid owning recording or playback streams;
// the taps and private aggregates the program makes. Ids are our own and stay
// the same for the same (kind, name), also across a server restart, while the
// object is known: a process until its last stream ends and no tap names it,
// a tap or aggregate until it is destroyed.
//
// Property reads are answered from the connection's mirror. Listener blocks
// are posted onto their queues from the main loop's thread. IO procedures on
// a source are record streams; on an aggregate, one monitor stream per
// playback stream of the tapped processes, followed as they come and go; the
// loudest of them at each moment feeds the procedure.
class PulseAudioBackend final : public AudioHardware {
public:
    explicit PulseAudioBackend(std::unique_ptr<PulseConnection> connection);
    ~PulseAudioBackend() override;

    PulseConnection& connection() { return *connection_; }

    bool hasProperty(ObjectID object, const PropertyAddress& address) override;
    Status isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) override;
    Status getProperty(ObjectID object, const PropertyAddress& address, const PropertyQualifier& qualifier,
                       PropertyValue& value) override;
    Status setProperty(ObjectID object, const PropertyAddress& address, const PropertyValue& value) override;
    Status addPropertyListener(ObjectID object, const PropertyAddress& address, std::shared_ptr<DispatchQueue> queue,
                               ListenerBlock block, ListenerToken& token) override;
    Status removePropertyListener(ObjectID object, const PropertyAddress& address, ListenerToken token) override;
    Status createIOProc(ObjectID device, IOBlock block, IOProcID& procID) override;
    Status destroyIOProc(ObjectID device, IOProcID procID) override;
    Status startDevice(ObjectID device, IOProcID procID) override;
    Status stopDevice(ObjectID device, IOProcID procID) override;
    Status createProcessTap(const TapDescription& description, ObjectID& tap) override;
    Status destroyProcessTap(ObjectID tap) override;
    Status createAggregateDevice(const AggregateDescription& description, ObjectID& device) override;
    Status destroyAggregateDevice(ObjectID device) override;

    using Kind = PulseObjectIDs::Kind;

private:
    struct Listener {
        ObjectID object;
        PropertyAddress address;
        std::shared_ptr<DispatchQueue> queue;
        std::shared_ptr<ListenerBlock> block;
        std::shared_ptr<std::atomic<bool>> active;
    };
    struct IOProc;

    // Taps and aggregates deliver at one rate, whatever the devices run at.
    static constexpr double tapRate = 48000.0;

    Status read(ObjectID object, const PropertyAddress& address, const PropertyQualifier& qualifier,
                PropertyValue& value, bool* settable);
    Status readSystem(const PulseWorld& world, const PropertyAddress& address, const PropertyQualifier& qualifier,
                      PropertyValue& value, bool* settable);
    Status readDevice(const PulseWorld& world, const PulseDevice& device, bool isSink, const PropertyAddress& address,
                      PropertyValue& value, bool* settable);
    Status readProcess(const PulseWorld& world, std::int32_t pid, const PropertyAddress& address, PropertyValue& value,
                       bool* settable);
    std::vector<std::int32_t> processPIDs(const PulseWorld& world) const;
    void onEvent(const PulseConnection::Event& event);
    void fire(const std::vector<std::pair<ObjectID, std::uint32_t>>& changes, bool everything);
    void followTaps();
    void recover();
    Status openSource(IOProc& proc, const std::string& name);
    static Status status(int pulseError);

    std::unique_ptr<PulseConnection> connection_;
    int observer_ = 0;
    std::shared_ptr<DispatchQueue> tapQueue_; // follows taps and reopens streams after a reconnect

    mutable std::mutex mutex_; // guards everything below
    PulseObjectIDs ids_;
    std::uint64_t unnamed_ = 0; // taps and aggregates made without a uid
    std::map<ListenerToken, Listener> listeners_;
    ListenerToken nextToken_ = 1;
    std::map<IOProcID, std::shared_ptr<IOProc>> procs_;
    IOProcID nextProc_ = 1;
    std::map<ObjectID, TapDescription> taps_;
    std::map<ObjectID, AggregateDescription> aggregates_;
};

} // namespace talvane::hal
