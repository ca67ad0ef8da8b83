#pragma once

#include "capture/InputControlsListener.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvane {

// Keeps the input volume and mute of the microphone the panel shows in step,
// without ever touching the sound server on the main thread. Every device call
// runs on one serial queue (shared with the fix runner, so readings, writes
// and fixes never overlap on a device); results come back on the main queue.
// The public operations are called on the main thread and return at once.
class MicControlIO : public std::enable_shared_from_this<MicControlIO> {
public:
    // One reading of an input's controls; none where the device has no
    // settable control or is gone.
    struct Reading {
        std::optional<float> volume; // scalar, 0...1
        std::optional<bool> muted;
        bool operator==(const Reading&) const = default;
    };
    // Readings of the followed microphone; `settled` is false when a volume
    // write was asked for while the reading was taken.
    using Deliver = std::function<void(Reading, bool settled)>;

    // A followed microphone read less than this long ago is not read again.
    static constexpr double rereadSeconds = 2.0;
    // Device calls at least this slow are logged.
    static constexpr double slowSeconds = 0.5;

    // The process's one mic-controls queue, made on first use.
    static std::shared_ptr<DispatchQueue> sharedQueue();

    // `queue` runs the device calls (by default the shared mic-controls
    // queue) and its clock times the re-reads; `mainQueue` is where results
    // come back (by default the main queue).
    static std::shared_ptr<MicControlIO> make(std::shared_ptr<DispatchQueue> queue = nullptr,
                                              std::shared_ptr<DispatchQueue> mainQueue = nullptr);

    // Follows a microphone (none: stop following) and replaces the delivery.
    void follow(const std::optional<std::string>& uid, Deliver deliver);
    // Writes the volume later, coalescing a burst into the last value.
    void setVolume(const std::string& uid, float volume);
    // Writes the mute state and hands back the state read afterwards (none
    // when the device is gone or has no mute control).
    void setMuted(bool muted, const std::string& uid, std::function<void(std::optional<bool>)> completion);
    // One read of a device's controls.
    void read(const std::string& uid, std::function<void(Reading)> completion);

    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

    // The timed device calls, run on the queue; each logs when it is slow.
    Reading timedRead(const std::string& uid) const;
    void timedSetVolume(const std::string& uid, float volume) const;
    std::optional<bool> timedSetMuted(const std::string& uid, bool muted) const;

private:
    MicControlIO(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue);

    void readControls(const std::string& uid);
    void drainVolumeWrites();
    void keepListener(const std::string& uid, std::optional<hal::ObjectID> device);
    template <typename F>
    auto timed(const char* label, F&& work) const;

    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<DispatchQueue> mainQueue_;

    std::mutex mutex_; // never held across a device call, a dispatch or a callback
    struct Pending {
        std::string uid;
        float volume = 0;
    };
    std::optional<Pending> pending_;
    bool writing_ = false;
    std::uint64_t writes_ = 0;
    std::optional<std::string> followed_;
    Deliver deliver_;
    double readAt_ = 0;
    bool reading_ = false;

    // Touched only on the queue.
    std::unique_ptr<InputControlsListener> listener_;
};

} // namespace talvane
