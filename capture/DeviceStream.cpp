/*
 * Opens one IO procedure on one audio device that can copy the device's input into a RingBuffer
 * and, when given a Player, write mono samples to every output channel. The constructor reads the
 * nominal rate to size the ring, registers a block holding shared pointers to the ring and the
 * player, then sets input and output stream usage. start and stop switch the device on and off for
 * that procedure. release, which the destructor runs, stops and then destroys the procedure. The
 * Player's position is shared with the IO thread through a relaxed atomic.
 */
#include "capture/DeviceStream.hpp"

#include "capture/AudioError.hpp"
#include "capture/AudioProperties.hpp"
#include "core/measurement/SampleRate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane {

// count_ is taken before the move, so an empty input gives a count of 0 while samples_ holds one
// silent sample; render then writes only zeros, because position + i < 0 never holds.
DeviceStream::Player::Player(std::vector<float> samples)
    : count_(static_cast<std::int64_t>(samples.size())),
      samples_(samples.empty() ? std::vector<float>(1, 0.0f) : std::move(samples)) {}

// Every non-null buffer gets the same run of frames starting at the loaded position, and the
// position advances by the last such buffer's frame count, not by a sum. Example: two 512-frame
// buffers at position 1000 both receive samples 1000 to 1511, and the position becomes 1512.
void DeviceStream::Player::render(hal::AudioBufferList& output) noexcept {
    const std::int64_t position = position_.load(std::memory_order_relaxed);
    std::int64_t lastFrames = -1;
    for (std::uint32_t b = 0; b < output.numberBuffers && output.buffers; ++b) {
        hal::AudioBuffer& buffer = output.buffers[b];
        if (buffer.data == nullptr) continue;
        const std::int64_t n = buffer.numberChannels;
        // Bytes over 4-byte floats times channels: 4096 bytes of 2 channels is 512 frames. A
        // buffer with 0 channels divides by 4 but writes nothing, since the inner loop does not
        // run.
        const std::int64_t frames = buffer.dataByteSize / (4 * std::max<std::int64_t>(n, 1));
        float* out = static_cast<float*>(buffer.data);
        for (std::int64_t i = 0; i < frames; ++i) {
            // Past the end of the samples every frame is silence, so a finished player keeps
            // filling its buffers with zeros.
            const float sample = position + i < count_ ? samples_[static_cast<std::size_t>(position + i)] : 0.0f;
            for (std::int64_t k = 0; k < n; ++k) out[i * n + k] = sample;
        }
        lastFrames = frames;
    }
    // lastFrames stays -1 when no buffer has data, and then the position does not move.
    if (lastFrames >= 0) position_.store(position + lastFrames, std::memory_order_relaxed);
}

namespace {

// Frames of `seconds` at `rate`, at least 1 and small enough to allocate.
std::int64_t ringFrames(double rate, double seconds) {
    const double frames = rate * seconds;
    // NaN, infinite and sub-frame products all give a single frame; otherwise 48000 Hz for 2
    // seconds gives 96000 frames, capped at the largest int32.
    if (!std::isfinite(frames) || frames < 1) return 1;
    return static_cast<std::int64_t>(std::min(frames, double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

DeviceStream::DeviceStream(hal::ObjectID device, Input input, std::shared_ptr<Player> player, double ringSeconds)
    : hardware_(hal::hardware()),
      device_(device),
      inputChannels_(streamChannelCount(device, hal::Scope::input)),
      player_(std::move(player)) {
    double reported = 0;
    const bool read =
        hardware_->get(device, hal::address(hal::Selector::nominalSampleRate), reported) == hal::StatusCode::ok;
    // When the read fails, 0 goes to usableSampleRate, and its result is what sizes the ring.
    const double rate = usableSampleRate(read ? reported : 0);
    if (input == Input::capture && inputChannels_ >= 1) {
        ring_ = std::make_shared<RingBuffer>(ringFrames(rate, ringSeconds), inputChannels_);
    }

    // The block holds what it touches, so nothing it reads can go away under it.
    hal::AudioHardware::IOBlock block = [ring = ring_, player = player_](const hal::AudioBufferList& in,
                                                                         hal::AudioBufferList& out) {
        if (ring) ring->write(in);
        if (player) player->render(out);
    };
    hal::IOProcID id = 0;
    const hal::Status status = hardware_->createIOProc(device, std::move(block), id);
    // The throw comes before procID_ is set, so nothing is left to release.
    if (status != hal::StatusCode::ok) throw AudioError("the sound server could not open a recording stream", status);
    procID_ = id;

    // A throwing constructor never runs the destructor, so the procedure created above is
    // destroyed here before the error is rethrown.
    try {
        setStreamUsage(hal::Scope::input, input != Input::off);
        if (player_) setStreamUsage(hal::Scope::output, true);
    } catch (...) {
        release();
        throw;
    }
}

DeviceStream::~DeviceStream() { release(); }

// Reads this procedure's stream usage for the scope, sets every stream on or off, and writes it
// back. It returns silently when the size query fails or reports fewer than 12 bytes, and throws
// only when the get or the set fails.
void DeviceStream::setStreamUsage(std::uint32_t scope, bool on) {
    if (!procID_) return;
    const hal::PropertyAddress where = hal::address(hal::Selector::ioProcStreamUsage, scope);
    const hal::PropertyQualifier qualifier = *procID_;
    std::uint32_t size = 0;
    if (hardware_->getPropertyDataSize(device_, where, qualifier, size) != hal::StatusCode::ok || size < 12) return;
    hal::StreamUsage usage;
    usage.procID = *procID_;
    if (const hal::Status status = hardware_->get(device_, where, usage, qualifier); status != hal::StatusCode::ok) {
        throw AudioError("the sound server could not tell which channels to record", status);
    }
    // Set again after the get, so the record that is written names this procedure whatever the get
    // filled in.
    usage.procID = *procID_;
    std::fill(usage.streamIsOn.begin(), usage.streamIsOn.end(), on ? 1u : 0u);
    if (const hal::Status status = hardware_->setProperty(device_, where, usage); status != hal::StatusCode::ok) {
        throw AudioError("the sound server could not choose the channels to record", status);
    }
}

void DeviceStream::start() {
    // A second start is a no-op, and isRunning_ becomes true only after the device accepts the
    // procedure.
    if (isRunning_ || !procID_) return;
    const hal::Status status = hardware_->startDevice(device_, *procID_);
    if (status != hal::StatusCode::ok) throw AudioError("the sound server refused the recording stream", status);
    isRunning_ = true;
}

void DeviceStream::stop() {
    if (!isRunning_ || !procID_) return;
    // The stop status is ignored; isRunning_ is cleared either way.
    hardware_->stopDevice(device_, *procID_);
    isRunning_ = false;
}

// A second call does nothing: stop sees isRunning_ false and procID_ is already empty.
void DeviceStream::release() noexcept {
    stop();
    if (procID_) {
        hardware_->destroyIOProc(device_, *procID_);
        procID_.reset();
    }
}

} // namespace talvane
