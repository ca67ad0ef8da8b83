#pragma once

#include "capture/RingBuffer.hpp"
#include "platform/soundserver/AudioHardware.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace talvane {

// One IO procedure on one audio device: captures the device's input into a
// RingBuffer and, when given a Player, plays mono samples to its output.
class DeviceStream {
public:
    // What to do with the device's input.
    enum class Input { off, hold, capture };

    // Mono samples to play; the IO thread advances the position.
    class Player {
    public:
        explicit Player(std::vector<float> samples);
        std::int64_t count() const { return count_; }
        std::int64_t position() const { return position_.load(std::memory_order_relaxed); }
        bool isFinished() const { return position() >= count_; }

        // IO thread: fills every output buffer's frames, each sample on all channels.
        void render(hal::AudioBufferList& output) noexcept;

    private:
        const std::int64_t count_;
        const std::vector<float> samples_; // a private copy (never empty), never resized
        std::atomic<std::int64_t> position_{0};
    };

    // Registers the IO procedure and sets the stream usage; throws AudioError.
    DeviceStream(hal::ObjectID device, Input input, std::shared_ptr<Player> player, double ringSeconds);
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    // Starts the device with the procedure once; throws AudioError.
    void start();
    void stop();

    // The capture ring: only for input capture on a device with input channels.
    RingBuffer* ring() const { return ring_.get(); }
    bool isRunning() const { return isRunning_; }
    hal::ObjectID device() const { return device_; }
    int inputChannels() const { return inputChannels_; }

private:
    void setStreamUsage(std::uint32_t scope, bool on);
    void release() noexcept;

    const std::shared_ptr<hal::AudioHardware> hardware_;
    const hal::ObjectID device_;
    const int inputChannels_;
    std::shared_ptr<RingBuffer> ring_;
    std::shared_ptr<Player> player_;
    std::optional<hal::IOProcID> procID_;
    bool isRunning_ = false;
};

} // namespace talvane
