#pragma once

#include "capture/RingBuffer.hpp"
#include "core/measurement/SampleRate.hpp"
#include "platform/soundserver/AudioHardware.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

struct InputUser;

// Captures what a call application plays, so the far end's voice can be told
// apart from the user's. A process tap of the chosen processes (or of every
// process but this one), wrapped in a private aggregate device on the output
// device, runs an IO procedure that writes the tapped audio, mixed down to one
// channel, into a one-second ring. It runs from creation until release.
class FarEndTap {
public:
    static const std::string uidPrefix; // bundle identifier + ".far-end."
    static constexpr const char* aggregateName = "Talvane far end";

    // processes: the process objects to tap, or none for every process but this
    // one. Throws AudioError after undoing what was made.
    FarEndTap(const std::string& outputUID, const std::optional<std::vector<hal::ObjectID>>& processes);
    ~FarEndTap();
    FarEndTap(const FarEndTap&) = delete;
    FarEndTap& operator=(const FarEndTap&) = delete;

    // The process objects of these users: their own pids, and every process of
    // the same application family. Users whose pid is unknown match by family only.
    static std::vector<hal::ObjectID> processes(const std::vector<InputUser>& users);

    // A new random UUID, upper-case 8-4-4-4-12.
    static std::string newUUID();

    RingBuffer& ring() const { return *ring_; }
    double sampleRate() const { return sampleRate_; }

private:
    void teardown() noexcept;

    const std::shared_ptr<hal::AudioHardware> hardware_;
    std::shared_ptr<RingBuffer> ring_;
    double sampleRate_ = fallbackSampleRate;
    hal::ObjectID tap_ = 0;
    hal::ObjectID aggregate_ = 0;
    std::optional<hal::IOProcID> procID_;
    // The one-buffer list the IO procedure hands to the ring, made once.
    struct Single {
        hal::AudioBuffer buffer;
        hal::AudioBufferList list{1, &buffer};
    };
    std::shared_ptr<Single> single_;
};

} // namespace talvane
