/*
 * Creates a process tap, then a private aggregate device over the output device that includes that
 * tap, then an IO procedure on the aggregate that copies the tap's buffer into a one-channel ring
 * sized to one second at the tap's rate. Construction runs in that order and starts the device
 * last. Each failure after the tap exists calls teardown, which undoes whatever the fields record
 * as made, and the destructor calls it too. processes turns input users into process objects by
 * pid or by application family, for use as the tap list. newUUID names both the tap and the
 * aggregate.
 */
#include "capture/FarEndTap.hpp"

#include "capture/AudioDevices.hpp"
#include "capture/AudioError.hpp"
#include "capture/AudioProperties.hpp"
#include "core/checks/InputUser.hpp"
#include "core/measurement/SampleRate.hpp"

#include <cstdio>
#include <random>
#include <set>
#include <unistd.h>

namespace talvane {

const std::string FarEndTap::uidPrefix(AudioDevices::farEndUIDPrefix);

// Fills 16 bytes from four 32-bit random_device draws, low byte first, then forces the version and
// variant bits before formatting.
std::string FarEndTap::newUUID() {
    std::random_device device;
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t r = device();
        for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // variant 1
    // 32 hex digits plus 4 hyphens make 36 characters, plus the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

FarEndTap::FarEndTap(const std::string& outputUID, const std::optional<std::vector<hal::ObjectID>>& processes)
    : hardware_(hal::hardware()) {
    hal::TapDescription description;
    // Given processes, only those are tapped (exclusive false); otherwise the tap is exclusive of
    // the listed processes.
    if (processes) {
        description.processes = *processes;
        description.exclusive = false;
    } else {
        // Everything that plays except this program itself.
        description.exclusive = true;
        // When the pid cannot be translated, or maps to the unknown object, the process list stays
        // empty.
        hal::ObjectID self = 0;
        if (hardware_->get(hal::systemObject, hal::address(hal::Selector::translatePIDToProcess), self,
                           hal::PropertyQualifier{static_cast<std::int32_t>(getpid())}) == hal::StatusCode::ok &&
            self != hal::unknownObject) {
            description.processes = {self};
        }
    }
    description.mono = true;
    description.uuid = newUUID();
    description.isPrivate = true;
    description.muteBehavior = hal::TapDescription::MuteBehavior::unmuted;

    hal::ObjectID tap = 0;
    if (const hal::Status status = hardware_->createProcessTap(description, tap); status != hal::StatusCode::ok) {
        throw AudioError("the sound server could not follow the call's sound", status);
    }
    tap_ = tap;

    hal::StreamDescription format;
    // If the format cannot be read, sampleRate_ keeps its fallbackSampleRate default.
    if (hardware_->get(tap_, hal::address(hal::Selector::tapFormat), format) == hal::StatusCode::ok) {
        sampleRate_ = usableSampleRate(format.sampleRate);
    }
    // One second of frames at the tap's rate, capped at the largest int32: 48000 Hz gives a
    // 48000-frame, one-channel ring.
    const double frames = std::min(sampleRate_, double(std::numeric_limits<std::int32_t>::max()));
    ring_ = std::make_shared<RingBuffer>(static_cast<std::int64_t>(frames), 1);

    hal::AggregateDescription aggregate;
    aggregate.name = aggregateName;
    aggregate.uid = uidPrefix + newUUID();
    aggregate.mainSubDevice = outputUID;
    aggregate.isPrivate = true;
    aggregate.isStacked = false;
    aggregate.tapAutoStart = true;
    aggregate.subDevices = {{outputUID}};
    // The tap entry carries the same UUID as the tap description, which is how the aggregate takes
    // in this tap.
    aggregate.taps = {{description.uuid, true}};
    hal::ObjectID device = 0;
    if (const hal::Status status = hardware_->createAggregateDevice(aggregate, device); status != hal::StatusCode::ok) {
        // aggregate_ is still 0 here, so teardown destroys only the tap.
        teardown();
        throw AudioError("the sound server could not gather the call's sound into one stream", status);
    }
    aggregate_ = device;

    // Allocated once and shared with the block, so the IO thread only copies a buffer header into
    // it and never allocates.
    single_ = std::make_shared<Single>();
    // The aggregate hands the output device's input first and the tap's buffer
    // last; only the tap's goes into the ring.
    hal::AudioHardware::IOBlock block = [ring = ring_, single = single_](const hal::AudioBufferList& in,
                                                                         hal::AudioBufferList&) {
        if (in.numberBuffers == 0 || in.buffers == nullptr) return;
        // The ring has one channel and would read only the first buffer, so the last buffer, the
        // tap's, is copied into the one-buffer list first.
        single->buffer = in.buffers[in.numberBuffers - 1];
        ring->write(single->list);
    };
    hal::IOProcID id = 0;
    if (const hal::Status status = hardware_->createIOProc(aggregate_, std::move(block), id);
        status != hal::StatusCode::ok) {
        teardown();
        throw AudioError("the sound server could not open a recording stream of the call's sound", status);
    }
    procID_ = id;
    if (const hal::Status status = hardware_->startDevice(aggregate_, id); status != hal::StatusCode::ok) {
        teardown();
        throw AudioError("the sound server refused the recording stream of the call's sound", status);
    }
}

FarEndTap::~FarEndTap() { teardown(); }

// Stops and destroys the procedure, then the aggregate, then the tap; zeroing the fields makes a
// second call do nothing. Resetting single_ drops only this object's share, since the block holds
// its own.
void FarEndTap::teardown() noexcept {
    if (procID_) {
        hardware_->stopDevice(aggregate_, *procID_);
        hardware_->destroyIOProc(aggregate_, *procID_);
        procID_.reset();
    }
    if (aggregate_ != 0) hardware_->destroyAggregateDevice(aggregate_);
    if (tap_ != 0) hardware_->destroyProcessTap(tap_);
    tap_ = 0;
    aggregate_ = 0;
    single_.reset();
}

// Collects the known pids and the bundle families of the users, then walks the system's process
// objects. A pid match adds the object; otherwise its bundle family is tried. An object whose pid
// cannot be read gets -1 and can match only by family.
std::vector<hal::ObjectID> FarEndTap::processes(const std::vector<InputUser>& users) {
    std::set<std::int32_t> pids;
    std::set<std::string> families;
    for (const InputUser& user : users) {
        // An unknown pid (-1) would match every process whose pid is unreadable.
        if (user.pid >= 0) pids.insert(user.pid);
        if (user.bundleID) families.insert(InputUser::family(*user.bundleID));
    }
    std::vector<hal::ObjectID> objects;
    hal::AudioHardware& hw = *hal::hardware();
    for (hal::ObjectID object : objectIDs(hal::systemObject, hal::Selector::processes)) {
        std::int32_t pid = -1;
        if (hw.get(object, hal::address(hal::Selector::processPID), pid) != hal::StatusCode::ok) pid = -1;
        if (pid >= 0 && pids.count(pid)) {
            objects.push_back(object);
            // The continue keeps an object that matches both ways from being added twice.
            continue;
        }
        const std::optional<std::string> bundleID = stringProperty(object, hal::Selector::processBundleID);
        if (bundleID && families.count(InputUser::family(*bundleID))) {
            objects.push_back(object);
        }
    }
    return objects;
}

} // namespace talvane
