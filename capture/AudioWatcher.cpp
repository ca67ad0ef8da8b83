/*
 * Keeps an audio snapshot current on a serial queue: start posts install, which registers four
 * system-object listeners and a repeating timer, and both end in refresh, which passes a new
 * AudioWorld to onChange only when it differs from the last. Callbacks hold weak pointers, so they
 * never keep a released watcher alive. The process-list listener bumps a counter and the
 * device-list listener clears the resolve cache before refreshing.
 */
#include "capture/AudioWatcher.hpp"

#include "capture/AudioDevices.hpp"
#include "platform/identity/Identity.hpp"

namespace talvane {

std::shared_ptr<AudioWatcher> AudioWatcher::make(OnChange onChange, std::shared_ptr<DispatchQueue> queue) {
    // The default serial queue is labelled with the bundle identifier followed by queueSuffix.
    if (!queue) queue = DispatchQueue::serial(std::string(bundleIdentifier) + std::string(queueSuffix));
    // The constructor is private, so new is used rather than make_shared.
    return std::shared_ptr<AudioWatcher>(new AudioWatcher(std::move(onChange), std::move(queue)));
}

AudioWatcher::AudioWatcher(OnChange onChange, std::shared_ptr<DispatchQueue> queue)
    : queue_(std::move(queue)), onChange_(std::move(onChange)) {}

AudioWatcher::~AudioWatcher() {
    if (timer_) timer_->cancel();
}

void AudioWatcher::start() {
    std::weak_ptr<AudioWatcher> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->install();
    });
}

void AudioWatcher::install() {
    std::weak_ptr<AudioWatcher> weak = weak_from_this();
    auto listen = [&](std::uint32_t selector, void (*before)(AudioWatcher&)) {
        auto listener = PropertyListener::make(hal::systemObject, hal::address(selector), queue_,
                                               [weak, before](hal::ObjectID, const hal::PropertyAddress&) {
                                                   auto self = weak.lock();
                                                   if (!self) return;
                                                   if (before) before(*self);
                                                   self->refresh();
                                               });
        // A refused registration only loses that notification; the poll still
        // catches the change.
        if (listener) listeners_.push_back(std::move(listener));
    };
    listen(hal::Selector::defaultInput, nullptr);
    listen(hal::Selector::defaultOutput, nullptr);
    listen(hal::Selector::processes, [](AudioWatcher& self) { ++self.processListChanges_; });
    listen(hal::Selector::devices, [](AudioWatcher& self) { self.plainMics_.clear(); });

    // A zero start delay makes the first refresh run at once.
    timer_ = DispatchTimer::start(queue_, 0, pollSeconds, pollLeeway, [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

void AudioWatcher::stop() {
    queue_->sync([this] {
        if (timer_) timer_->cancel();
        timer_.reset();
        listeners_.clear();
    });
}

std::optional<std::string> AudioWatcher::resolve(const std::string& uid) {
    // Only UIDs that resolved to themselves are cached; aggregates are resolved again on each
    // refresh.
    if (plainMics_.contains(uid)) return uid;
    auto result = AudioDevices::resolveInput(uid);
    if (result == uid) plainMics_.insert(uid);
    return result;
}

void AudioWatcher::refresh() {
    auto world = AudioWorld::read([this](const std::string& uid) { return resolve(uid); });
    // The count is set before comparing, so a process-list notification alone yields a new world.
    world.processListChanges = processListChanges_;
    if (last_ && *last_ == world) return;
    last_ = world;
    if (onChange_) onChange_(world);
}

} // namespace talvane
