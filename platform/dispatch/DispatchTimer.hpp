#pragma once

#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <memory>

namespace talvane {

// A timer source on a queue. It fires first `delay` seconds after it is made,
// then every `interval` seconds (a one-shot timer when interval is 0). Firings
// that fall behind are skipped, never bunched: the next one keeps the original
// grid. `leeway` is how late the caller allows a firing to come; the queue
// fires at the deadline itself, so the leeway is only kept and reported, never
// used to move or merge firings.
//
// cancel() (or releasing the timer) stops further firings; called on the
// timer's own queue it guarantees the handler never runs again, from elsewhere
// a firing that already started finishes.
class DispatchTimer {
public:
    using Handler = std::function<void()>;

    static std::unique_ptr<DispatchTimer> start(std::shared_ptr<DispatchQueue> queue, double delay, double interval,
                                                double leeway, Handler handler);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    void cancel();
    bool isCancelled() const;
    double interval() const;
    double leeway() const;

private:
    struct State;
    explicit DispatchTimer(std::shared_ptr<State> state);
    static void schedule(const std::shared_ptr<State>& state, double deadline);

    std::shared_ptr<State> state_;
};

} // namespace talvane
