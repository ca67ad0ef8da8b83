#pragma once

#include <atomic>
#include <memory>

namespace talvane {

// A monotonic clock in seconds. Queues, timers and everything that keeps time on
// them read the clock they were given, so tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale that never goes back.
    virtual double now() const = 0;
    // True when now() follows real time, so a queue may sleep until a deadline;
    // a queue on any other clock re-reads it in short steps instead.
    virtual bool isReal() const { return false; }

    // The process's monotonic clock (system uptime, not counting suspend).
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    double now() const override;
    bool isReal() const override { return true; }
};

// A clock that only moves when told to; thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0) : seconds_(start) {}
    double now() const override { return seconds_.load(); }
    void set(double seconds) { seconds_.store(seconds); }
    void advance(double seconds);

private:
    std::atomic<double> seconds_;
};

} // namespace talvane
