#pragma once

#include "core/checks/Fix.hpp"
#include "core/checks/InputSwitch.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace talvane {

// What one fix did: whether it worked, the sentence the fix line shows, how to
// take it back, the default-input switch it made and the volume it left.
struct FixOutcome {
    // How to take a fix back.
    struct Undo {
        enum class Kind { mute, volume, input };
        Kind kind = Kind::mute;
        std::string uid;
        float to = 0; // volume only

        static Undo mute(std::string uid) { return Undo{Kind::mute, std::move(uid), 0}; }
        static Undo volume(std::string uid, float to) { return Undo{Kind::volume, std::move(uid), to}; }
        static Undo input(std::string uid) { return Undo{Kind::input, std::move(uid), 0}; }
        bool operator==(const Undo&) const = default;
    };

    bool ok = false;
    std::string message;
    std::optional<Undo> undo;
    std::optional<InputSwitch> inputSwitch;
    std::optional<float> volumeAfter;

    bool operator==(const FixOutcome&) const = default;
};

// Carries out one fix, or its undo, on the mic-controls queue, so fixes never
// overlap with control reads and writes; results come back on the main queue.
class FixRunner : public std::enable_shared_from_this<FixRunner> {
public:
    // Sleeps the calling queue for the given seconds.
    using Sleep = std::function<void(double)>;

    // How long a new default input must stay good, within how long, and how
    // often it is looked at.
    static constexpr double settleSeconds = 0.5;
    static constexpr double giveUpSeconds = 3.0;
    static constexpr double pollSeconds = 0.05;

    // The queue's clock times the wait for a new default input; `sleep`
    // defaults to a real sleep of the calling thread.
    FixRunner(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue = nullptr,
              Sleep sleep = nullptr);

    // Main thread; `completion` runs on the main queue.
    void run(const Fix& fix, const DeviceFacts& device, std::function<void(FixOutcome)> completion);
    void undo(const FixOutcome::Undo& undo, std::function<void(bool)> completion);

    // The device work itself, on the queue.
    FixOutcome carryOut(const Fix& fix, const DeviceFacts& device) const;
    bool carryOutUndo(const FixOutcome::Undo& undo) const;
    // Whether the default input became `uid` and stayed present and alive for
    // settleSeconds, within giveUpSeconds; blocks the calling queue.
    bool waitForDefaultInput(const std::string& uid) const;

    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

private:
    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<DispatchQueue> mainQueue_;
    const Sleep sleep_;
};

} // namespace talvane
