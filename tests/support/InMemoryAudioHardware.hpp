#pragma once

#include "platform/soundserver/AudioHardware.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace talvane::hal {

// A backend that answers from a scripted world kept in memory. Tests build the
// world (devices, processes, any property, failures), let the code under test
// read and write it, and push samples through IO procedures. Changes made by
// the script or by writes fire the listeners of the changed property on their
// queues, as a real backend does.
class InMemoryAudioHardware final : public AudioHardware {
public:
    // The operations whose status a test can script.
    enum class Operation {
        addListener,
        createIOProc,
        destroyIOProc,
        startDevice,
        stopDevice,
        createProcessTap,
        createAggregateDevice,
    };

    struct Device {
        std::string uid{};
        std::string name{};
        std::uint32_t transport = TransportCode::builtIn;
        std::optional<double> sampleRate = 48000.0;
        // Channels of each input stream buffer; empty for an output-only device.
        std::vector<std::uint32_t> inputStreams = {1};
        std::vector<std::uint32_t> outputStreams{};
    };

    struct Process {
        std::optional<std::int32_t> pid{};
        std::optional<std::string> bundleID{};
        bool runningInput = false;
        std::vector<ObjectID> inputDevices{};
        std::optional<std::string> applicationName{};
    };

    // A world with the system object only: no devices, no processes, no defaults.
    InMemoryAudioHardware();

    // --- Scripting the world ---
    // Adds 'uid ', 'lnam', 'tran', 'nsrt' (when given), 'slay' per scope and
    // 'livn' = 1, and appends the device to 'dev#'.
    ObjectID addDevice(const Device& device);
    // Adds 'ppid' (when given), 'pbid' and 'pnam' (when given), 'piri', 'pdv#'
    // (input scope) and appends the process to 'prs#'.
    ObjectID addProcess(const Process& process);
    // Drops the object and its properties, takes it out of 'dev#'/'prs#' and
    // stops its IO procedures (they stay registered until destroyed).
    void removeObject(ObjectID object);
    // Sets (or adds) a property as the platform would report it; not limited by
    // settability. Fires listeners when the value changed.
    void set(ObjectID object, const PropertyAddress& address, PropertyValue value);
    // Whether code may write the property (all scripted properties start read-only).
    void setSettable(ObjectID object, const PropertyAddress& address, bool settable);
    void remove(ObjectID object, const PropertyAddress& address);
    // Fires the property's listeners without a change (a bare notification).
    void notify(ObjectID object, const PropertyAddress& address);
    void setDefaultInput(ObjectID device);
    void setDefaultOutput(ObjectID device);

    // Failures: every read (size, data, settable test) or every write of the
    // property answers `status` until set back to 0.
    void failReads(ObjectID object, const PropertyAddress& address, Status status);
    void failWrites(ObjectID object, const PropertyAddress& address, Status status);
    // Every call of the operation answers `status` until set back to 0.
    void failOperation(Operation operation, Status status);
    // Called after every successful write by the code under test (outside the
    // lock, on the writing thread), so a test can model side effects such as a
    // decibel write moving the scalar volume.
    void onWrite(std::function<void(ObjectID, const PropertyAddress&, const PropertyValue&)> hook);
    // The format every new tap reports ('tfmt'); none leaves 'tfmt' out.
    void setTapFormat(std::optional<StreamDescription> format);
    // What microphoneAuthorization() answers (authorized at first), and what a
    // request turns a notDetermined status into.
    void setMicrophoneAuthorization(AuthorizationStatus status);
    void setMicrophoneAnswer(AuthorizationStatus answer);
    // How many times access was requested.
    int microphoneRequests() const;

    // --- Inspecting ---
    std::optional<PropertyValue> value(ObjectID object, const PropertyAddress& address) const;
    std::size_t listenerCount(ObjectID object, const PropertyAddress& address) const;
    std::size_t listenerCount() const;
    std::size_t ioProcCount(ObjectID device) const;
    std::size_t ioProcCount() const;
    bool isRunning(ObjectID device) const;
    std::vector<TapDescription> taps() const;
    std::vector<AggregateDescription> aggregates() const;
    // Every write made by the code under test, in order.
    struct Write {
        ObjectID object;
        PropertyAddress address;
        PropertyValue value;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes() const;

    // --- IO ---
    // Runs every started IO procedure of the device once with these buffers,
    // on the calling thread (which stands in for the IO thread). Returns how
    // many procedures ran.
    std::size_t deliver(ObjectID device, const AudioBufferList& input, AudioBufferList& output);
    // The same with one interleaved input buffer and no output.
    std::size_t deliver(ObjectID device, std::vector<float> interleaved, std::uint32_t channels);

    // --- AudioHardware ---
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
    AuthorizationStatus microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;

private:
    std::atomic<AuthorizationStatus> authorization_{AuthorizationStatus::authorized};
    std::atomic<AuthorizationStatus> answer_{AuthorizationStatus::authorized};
    std::atomic<int> requests_{0};

    struct Entry {
        PropertyValue value;
        bool settable = false;
        Status readStatus = StatusCode::ok;
        Status writeStatus = StatusCode::ok;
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
        std::shared_ptr<IOBlock> block;
        bool running = false;
    };
    using Firing = std::vector<std::pair<Listener, PropertyAddress>>;

    ObjectID newObjectLocked();
    // Collects the listeners of a changed property; the caller posts them once
    // the lock is released.
    void collectLocked(ObjectID object, const PropertyAddress& address, Firing& firing) const;
    void setLocked(ObjectID object, const PropertyAddress& address, PropertyValue value, Firing& firing);
    void appendToListLocked(std::uint32_t selector, ObjectID id, Firing& firing);
    static void post(const Firing& firing);
    Status operationStatusLocked(Operation operation) const;

    mutable std::mutex mutex_;
    std::map<ObjectID, std::map<PropertyAddress, Entry>> objects_;
    std::map<ListenerToken, Listener> listeners_;
    std::map<IOProcID, IOProc> procs_;
    std::map<ObjectID, TapDescription> taps_;
    std::map<ObjectID, AggregateDescription> aggregates_;
    std::map<Operation, Status> failures_;
    std::vector<Write> writes_;
    std::function<void(ObjectID, const PropertyAddress&, const PropertyValue&)> writeHook_;
    std::optional<StreamDescription> tapFormat_ = StreamDescription{48000.0};
    ObjectID nextObject_ = systemObject + 1;
    ListenerToken nextToken_ = 1;
    IOProcID nextProc_ = 1;
};

} // namespace talvane::hal
