#pragma once

#include "platform/soundserver/AudioHardware.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace talvane::hal {

// The world the process has while no sound-server backend is installed (before
// the server is reached, when it cannot be reached, and after it is let go at
// exit): the system object with no devices, no processes and no defaults.
// It still behaves as a backend: the defaults can be written, listeners fire
// on changes, and private taps and aggregate devices can be made and removed,
// so code above the layer needs no case for it. Nothing is ever captured.
class EmptyAudioHardware final : public AudioHardware {
public:
    EmptyAudioHardware();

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

private:
    struct Entry {
        PropertyValue value;
        bool settable = false;
    };
    struct Listener {
        ObjectID object;
        PropertyAddress address;
        std::shared_ptr<DispatchQueue> queue;
        std::shared_ptr<ListenerBlock> block;
        // Cleared on removal, so a call already posted does not run afterwards.
        std::shared_ptr<std::atomic<bool>> active;
    };
    struct IOProc {
        ObjectID device;
        // Kept until the procedure is destroyed; with no hardware it never runs.
        IOBlock block;
        bool running = false;
    };
    using Firing = std::vector<Listener>;

    // The entry, or the status a missing object or property answers.
    const Entry* findLocked(ObjectID object, const PropertyAddress& address, Status& status) const;
    // Replaces the object list under `selector` on the system object.
    void setListLocked(std::uint32_t selector, std::vector<ObjectID> list, Firing& firing);
    void collectLocked(ObjectID object, const PropertyAddress& address, Firing& firing) const;
    static void post(const Firing& firing);

    mutable std::mutex mutex_;
    std::map<ObjectID, std::map<PropertyAddress, Entry>> objects_;
    std::map<ListenerToken, Listener> listeners_;
    std::map<IOProcID, IOProc> procs_;
    std::set<ObjectID> taps_;
    std::set<ObjectID> aggregates_;
    ObjectID nextObject_ = systemObject + 1;
    ListenerToken nextToken_ = 1;
    IOProcID nextProc_ = 1;
};

} // namespace talvane::hal
