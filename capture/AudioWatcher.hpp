#pragma once

#include "capture/AudioWorld.hpp"
#include "capture/PropertyListener.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvane {

// Keeps an AudioWorld current. On its own serial queue it re-reads the world
// whenever the default devices, the device list or the process list change,
// and every pollSeconds in any case, and hands the world to its owner only when
// it differs from the last one handed out (the first one always).
class AudioWatcher : public std::enable_shared_from_this<AudioWatcher> {
public:
    static constexpr double pollSeconds = 0.5;
    static constexpr double pollLeeway = 0.05;
    // The label of the watcher's queue: the bundle identifier and ".watcher".
    static constexpr std::string_view queueSuffix = ".watcher";

    using OnChange = std::function<void(const AudioWorld&)>;

    // `onChange` runs on the watcher's queue. Without a queue the watcher makes
    // its own; tests pass one on a hand-driven clock.
    static std::shared_ptr<AudioWatcher> make(OnChange onChange, std::shared_ptr<DispatchQueue> queue = nullptr);
    ~AudioWatcher();
    AudioWatcher(const AudioWatcher&) = delete;
    AudioWatcher& operator=(const AudioWatcher&) = delete;

    // Registers the system listeners and starts the poll, asynchronously on the
    // queue; the first world follows at once. Call it once.
    void start();
    // Ends the poll and every registration, and waits for the queue. The last
    // world, the resolve cache and the count stay.
    void stop();

    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

private:
    AudioWatcher(OnChange onChange, std::shared_ptr<DispatchQueue> queue);
    void install();
    void refresh();
    std::optional<std::string> resolve(const std::string& uid);

    const std::shared_ptr<DispatchQueue> queue_;
    const OnChange onChange_;
    // Everything below is touched on the queue only.
    std::unique_ptr<DispatchTimer> timer_;
    std::vector<std::unique_ptr<PropertyListener>> listeners_;
    std::optional<AudioWorld> last_;
    // UIDs known to resolve to themselves, until the device list changes.
    std::set<std::string> plainMics_;
    int processListChanges_ = 0;
};

} // namespace talvane
