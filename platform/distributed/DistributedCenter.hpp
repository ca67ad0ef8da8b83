#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvane {

// Notifications between the processes of the logged-in user, carried as
// signals on the session bus: a name, an object text that observers filter on,
// no payload, delivered at once. A process hears its own posts too.
//
// Made, used and destroyed on the thread that runs the Qt event loop;
// observers run on that thread. With no bus to reach, posting does nothing
// and observers never run.
class DistributedCenter {
public:
    // The session bus, or the bus at `busAddress` (tests).
    explicit DistributedCenter(const std::optional<std::string>& busAddress = std::nullopt);
    ~DistributedCenter();
    DistributedCenter(const DistributedCenter&) = delete;
    DistributedCenter& operator=(const DistributedCenter&) = delete;

    bool connected() const;

    // False when there is no bus or the name cannot be carried (see memberName).
    bool post(const std::string& name, const std::string& object);

    using Token = std::uint64_t;
    // Runs `observer` for every post of `name` with exactly `object`. None
    // when there is no bus or the name cannot be carried.
    std::optional<Token> addObserver(const std::string& name, const std::string& object,
                                     std::function<void()> observer);
    void removeObserver(Token token);

    // Asks the bus for the well-known `name` for as long as this center lives.
    // `owned` when it is ours now, `queued` when another connection holds it
    // (ours comes next when that one leaves), `failed` without a bus.
    enum class Claim { owned, queued, failed };
    Claim claim(const std::string& busName);

    // Runs the event loop of the calling thread, so that signals and replies
    // are delivered, until an observer has run or `seconds` have passed.
    void wait(double seconds);

    // The signal member that carries `name`: letters and digits as they
    // are, every other byte (the underscore too) as "_" and two hex digits,
    // so distinct names never share a member. None when the result is longer
    // than the bus allows.
    static std::optional<std::string> memberName(const std::string& name);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace talvane
