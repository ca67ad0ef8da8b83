/*
 * Runs a microphone's volume and mute calls on one serial queue and posts their results to a main
 * queue. follow stores the followed uid and the delivery callback under the mutex, then queues
 * readControls. readControls keeps a change listener on the device and delivers a reading, marked
 * settled only when no volume write raced it. setVolume folds a burst of values into one pending
 * value that a single queued drain writes. Every device call goes through timed, which logs calls
 * slower than slowSeconds.
 */
#include "Talvane/fixes/MicControlIO.hpp"

#include "capture/AudioDevices.hpp"
#include "capture/AudioError.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/log/Logger.hpp"

#include <cstdio>

namespace talvane {

namespace {
// Built once on first call; C++ initialises a function-local static exactly once, even with
// concurrent callers.
const Logger& captureLog() {
    static const Logger log("capture");
    return log;
}
} // namespace

std::shared_ptr<DispatchQueue> MicControlIO::sharedQueue() {
    // Built on first call and shared by every instance made without a queue of its own.
    static const auto queue = DispatchQueue::serial(std::string(bundleIdentifier) + ".mic-controls");
    return queue;
}

std::shared_ptr<MicControlIO> MicControlIO::make(std::shared_ptr<DispatchQueue> queue,
                                                 std::shared_ptr<DispatchQueue> mainQueue) {
    // A raw new because the constructor is private, which std::make_shared cannot reach. A null
    // argument falls back to the shared default.
    return std::shared_ptr<MicControlIO>(new MicControlIO(queue ? std::move(queue) : sharedQueue(),
                                                          mainQueue ? std::move(mainQueue) : MainQueue::shared()));
}

MicControlIO::MicControlIO(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue)
    : queue_(std::move(queue)), mainQueue_(std::move(mainQueue)) {}

void MicControlIO::follow(const std::optional<std::string>& uid, Deliver deliver) {
    const double now = queue_->clock()->now();
    bool same = false;
    bool fresh = true;
    {
        std::lock_guard lock(mutex_);
        deliver_ = std::move(deliver);
        same = followed_ == uid;
        // With no uid, fresh stays true, so following none while none is followed returns early.
        // Example: follow A at 10 s and again at 11 s gives 1 < 2, so there is no read and only
        // the delivery changes. At 13 s, with no read running, 3 ≥ 2 and it reads again.
        if (uid) fresh = now - readAt_ < rereadSeconds || reading_;
        followed_ = uid;
        if (!(same && fresh)) {
            readAt_ = now;
            // Marks a queued read, so repeated follows skip while it is outstanding.
            reading_ = uid.has_value();
        }
    }
    if (same && fresh) return;
    std::weak_ptr<MicControlIO> weak = weak_from_this();
    if (!uid) {
        // Not same here: something was followed before, so its listener goes.
        queue_->async([weak] {
            if (auto self = weak.lock()) self->listener_.reset();
        });
        return;
    }
    queue_->async([weak, uid = *uid] {
        if (auto self = weak.lock()) self->readControls(uid);
    });
}

void MicControlIO::readControls(const std::string& uid) {
    std::uint64_t writesBefore = 0;
    {
        std::lock_guard lock(mutex_);
        // The followed device changed while this job waited. It is skipped, and the reading_ flag
        // that follow set for it is cleared.
        if (followed_ != uid) {
            reading_ = false;
            return;
        }
        // A snapshot of the write count, compared after the read to tell whether a volume write
        // came in meanwhile.
        writesBefore = writes_;
    }
    keepListener(uid, AudioDevices::device(uid));
    const Reading reading = timedRead(uid);

    bool settled = false;
    Deliver deliver;
    {
        std::lock_guard lock(mutex_);
        // Unsettled if any setVolume arrived since the snapshot, or a write still waits or runs,
        // since the reading may predate that value.
        settled = writes_ == writesBefore && !pending_ && !writing_;
        // Delivered only while this uid is still followed; following another device in the
        // meantime suppresses it.
        if (followed_ == uid) deliver = deliver_;
    }
    if (deliver) mainQueue_->async([deliver = std::move(deliver), reading, settled] { deliver(reading, settled); });
    std::lock_guard lock(mutex_);
    reading_ = false;
}

void MicControlIO::keepListener(const std::string& uid, std::optional<hal::ObjectID> device) {
    // Drops the listener when the device is gone or its ID changed, so the next step attaches one
    // to the current device.
    if (listener_ && (!device || listener_->device() != *device)) listener_.reset();
    if (listener_ || !device) return;
    std::weak_ptr<MicControlIO> weak = weak_from_this();
    // A listener that cannot be made stays absent; the next read tries again.
    listener_ = InputControlsListener::make(*device, queue_, [weak, uid] {
        if (auto self = weak.lock()) self->readControls(uid);
    });
}

void MicControlIO::setVolume(const std::string& uid, float volume) {
    {
        std::lock_guard lock(mutex_);
        // Every call counts, even one that is later folded away, so a read in flight marks itself
        // unsettled.
        ++writes_;
        pending_ = Pending{uid, volume};
        if (writing_) return; // the running drain picks the value up
        writing_ = true;
    }
    std::weak_ptr<MicControlIO> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->drainVolumeWrites();
    });
}

void MicControlIO::drainVolumeWrites() {
    std::unique_lock lock(mutex_);
    while (pending_) {
        const Pending next = std::move(*pending_);
        pending_.reset();
        // The lock is released for the device call, and a setVolume meanwhile replaces pending_
        // for the next turn. Example: 0.2, 0.4 and 0.6 arriving before this runs leave only 0.6 to
        // write.
        lock.unlock();
        timedSetVolume(next.uid, next.volume);
        lock.lock();
    }
    // Cleared under the lock after the last empty check, so a later setVolume sees false and
    // queues a new drain.
    writing_ = false;
}

void MicControlIO::setMuted(bool muted, const std::string& uid, std::function<void(std::optional<bool>)> completion) {
    std::weak_ptr<MicControlIO> weak = weak_from_this();
    queue_->async([weak, muted, uid, completion = std::move(completion), main = mainQueue_]() mutable {
        auto self = weak.lock();
        // If the object is gone, the completion is never called.
        if (!self) return;
        const auto state = self->timedSetMuted(uid, muted);
        main->async([completion = std::move(completion), state] { completion(state); });
    });
}

void MicControlIO::read(const std::string& uid, std::function<void(Reading)> completion) {
    std::weak_ptr<MicControlIO> weak = weak_from_this();
    queue_->async([weak, uid, completion = std::move(completion), main = mainQueue_]() mutable {
        auto self = weak.lock();
        if (!self) return;
        const auto reading = self->timedRead(uid);
        main->async([completion = std::move(completion), reading] { completion(reading); });
    });
}

template <typename F>
auto MicControlIO::timed(const char* label, F&& work) const {
    const auto& clock = queue_->clock();
    const double start = clock->now();
    struct Report {
        const char* label;
        const std::shared_ptr<Clock>& clock;
        double start;
        // Runs when work returns or throws, so slow failing calls are logged too. Example: 0.734 s
        // is logged as "took 0.73 s", while 0.49 s is not logged.
        ~Report() {
            const double seconds = clock->now() - start;
            if (seconds < slowSeconds) return;
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", seconds);
            captureLog().error(std::string(label) + " took " + text + " s");
        }
    } report{label, clock, start};
    return work();
}

MicControlIO::Reading MicControlIO::timedRead(const std::string& uid) const {
    return timed("read controls", [&] {
        const auto device = AudioDevices::device(uid);
        // A missing device gives a reading with both fields empty.
        if (!device) return Reading{};
        return Reading{AudioDevices::inputVolume(*device), AudioDevices::inputMute(*device)};
    });
}

void MicControlIO::timedSetVolume(const std::string& uid, float volume) const {
    timed("set input volume", [&] {
        try {
            // Takes the uid, not a resolved device ID. A failure is only logged; nothing reports
            // it to the caller.
            AudioDevices::setInputVolume(uid, volume);
        } catch (const AudioError& error) {
            captureLog().error("set input volume: " + error.description());
        }
    });
}

std::optional<bool> MicControlIO::timedSetMuted(const std::string& uid, bool muted) const {
    // The explicit return type lets the nullopt branch and the bool branch share one
    // optional<bool> result.
    return timed("set input mute", [&]() -> std::optional<bool> {
        const auto device = AudioDevices::device(uid);
        if (!device) return std::nullopt;
        try {
            AudioDevices::setInputMuted(*device, muted, /*alsoOutput=*/false);
        } catch (const AudioError& error) {
            // The state read back below tells the caller what really holds.
            captureLog().error("set input mute: " + error.description());
        }
        return AudioDevices::inputMute(*device);
    });
}

} // namespace talvane
