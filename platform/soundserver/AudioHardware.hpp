#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/soundserver/AudioBufferList.hpp"
#include "platform/soundserver/AuthorizationStatus.hpp"
#include "platform/soundserver/Codes.hpp"
#include "platform/soundserver/Descriptions.hpp"
#include "platform/soundserver/PropertyValue.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace talvane::hal {

// The audio hardware layer: a table of objects (the system object 1, devices,
// processes, taps) whose properties are read, set and listened to, plus IO
// procedures on devices, process taps and aggregate devices. The capture
// library talks to audio only through this interface.
//
// Objects a backend must show:
// - the system object (1): 'dIn ', 'dOut' (uint32 device id, 0 for none),
//   'dev#' and 'prs#' (object lists), and the translations 'uidd' (qualifier:
//   the UID string) and 'id2p' (qualifier: an int32 pid), which answer status 0
//   with id 0 when nothing matches;
// - devices, inputs and outputs alike: 'uid ', 'lnam', 'tran', 'nsrt', 'livn',
//   'slay' per scope (a device without input streams reports none in 'inpt'),
//   input controls 'mute', 'volm' and, when the device has a decibel scale,
//   'vold' and 'vdb#' (on the main element or per channel element), 'ssrc' in
//   the output scope where it is known, 'agrp' on aggregates, 'suse' per scope;
// - processes: 'ppid', 'pbid' and 'pnam' (absent when unknown), 'piri',
//   'pdv#' (input scope);
// - taps: 'tfmt'.
// A property the object lacks answers unknownProperty ('who?'); an object that
// does not exist (any more) answers badObject ('!obj').
//
// Threading, for every backend:
// - Every call may come from any thread at any time and must be safe.
// - No call ever runs a listener block or an IO block on the calling thread.
// - Listener blocks run on the queue given at registration (the backend posts
//   them with DispatchQueue::async), once per change of the property; a burst
//   of changes may be folded into one call. After removePropertyListener
//   returns, no further call of that registration starts (one already posted
//   is dropped when it comes up).
// - IO blocks run on a thread of the backend's own (the IO thread); they must
//   only copy samples (no allocation, no locks beyond a try-lock).
// - Writes wait for the sound server (with a time-out, answering a failure
//   status when it runs out); they are never made from inside a listener or IO
//   block of the backend itself.
//
// When the sound server goes away the backend answers an empty world (no
// devices, no processes, no defaults), fires the listeners of 'dev#', 'prs#',
// 'dIn ' and 'dOut', reconnects by itself and fires them again once the server
// is back, so nothing above the layer has to know.
class AudioHardware {
public:
    using ListenerBlock = std::function<void(ObjectID object, const PropertyAddress& address)>;
    using ListenerToken = std::uint64_t;
    // input: what the device captured; output: buffers to fill for playback
    // (zero buffers when the procedure plays nothing).
    using IOBlock = std::function<void(const AudioBufferList& input, AudioBufferList& output)>;

    virtual ~AudioHardware() = default;

    // --- Properties ---
    virtual bool hasProperty(ObjectID object, const PropertyAddress& address) = 0;
    virtual Status isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) = 0;
    // The size in bytes of the value a read would give (byteSize of it).
    virtual Status getPropertyDataSize(ObjectID object, const PropertyAddress& address,
                                       const PropertyQualifier& qualifier, std::uint32_t& size);
    virtual Status getProperty(ObjectID object, const PropertyAddress& address, const PropertyQualifier& qualifier,
                               PropertyValue& value) = 0;
    // The value must be of the property's alternative (badPropertySize otherwise);
    // a property that cannot be set answers illegalOperation ('nope') or
    // unsupported ('unop').
    virtual Status setProperty(ObjectID object, const PropertyAddress& address, const PropertyValue& value) = 0;

    // --- Listeners ---
    // On success `token` names the registration for its removal.
    virtual Status addPropertyListener(ObjectID object, const PropertyAddress& address,
                                       std::shared_ptr<DispatchQueue> queue, ListenerBlock block,
                                       ListenerToken& token) = 0;
    virtual Status removePropertyListener(ObjectID object, const PropertyAddress& address, ListenerToken token) = 0;

    // --- IO procedures on a device ---
    virtual Status createIOProc(ObjectID device, IOBlock block, IOProcID& procID) = 0;
    // Stops the procedure first when it runs; after it returns the block is never called again.
    virtual Status destroyIOProc(ObjectID device, IOProcID procID) = 0;
    virtual Status startDevice(ObjectID device, IOProcID procID) = 0;
    virtual Status stopDevice(ObjectID device, IOProcID procID) = 0;

    // --- Process taps and private aggregate devices ---
    virtual Status createProcessTap(const TapDescription& description, ObjectID& tap) = 0;
    virtual Status destroyProcessTap(ObjectID tap) = 0;
    // The aggregate is a device: its IO procedure receives the sub-devices'
    // input buffers first and the taps' buffers last.
    virtual Status createAggregateDevice(const AggregateDescription& description, ObjectID& device) = 0;
    virtual Status destroyAggregateDevice(ObjectID device) = 0;

    // --- Microphone authorization ---
    // A sound server grants every client its microphones: authorized.
    virtual AuthorizationStatus microphoneAuthorization() { return AuthorizationStatus::authorized; }
    // Answers the request with whether access is authorized now.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) {
        if (completion) completion(microphoneAuthorization() == AuthorizationStatus::authorized);
    }

    // --- Typed reads and writes over the calls above ---
    template <class T>
    Status get(ObjectID object, const PropertyAddress& address, T& out, const PropertyQualifier& qualifier = {}) {
        PropertyValue value;
        const Status status = getProperty(object, address, qualifier, value);
        if (status != StatusCode::ok) return status;
        if (auto* typed = std::get_if<T>(&value)) {
            out = std::move(*typed);
            return StatusCode::ok;
        }
        return StatusCode::badPropertySize;
    }
};

// The backend the process uses. Until one is installed this is an empty world
// (an EmptyAudioHardware: no devices, no processes, no defaults).
std::shared_ptr<AudioHardware> hardware();
// Installs a backend for the whole process; returns the one it replaces. The
// application installs the PulseAudio one; none (nullptr) brings the empty
// world back. Tests install a scripted backend of their own.
std::shared_ptr<AudioHardware> install(std::shared_ptr<AudioHardware> backend);

// Helper for address literals: {selector, scope, element}.
constexpr PropertyAddress address(std::uint32_t selector, std::uint32_t scope = Scope::global,
                                  std::uint32_t element = mainElement) {
    return PropertyAddress{selector, scope, element};
}

} // namespace talvane::hal
