/*
 * Runs a timer as a chain of one-shot timed jobs on a queue: start() clamps the inputs and posts
 * the first job, and each firing posts the next. The timer object and every pending job share one
 * State, so cancel() acts only through the flag they all read. The queue is held weakly, so a
 * timer never keeps its queue alive.
 */
#include "platform/dispatch/DispatchTimer.hpp"

#include <cmath>

namespace talvane {

struct DispatchTimer::State {
    std::weak_ptr<DispatchQueue> queue;
    double interval = 0;
    double leeway = 0;
    Handler handler;
    std::atomic<bool> cancelled{false};
};

std::unique_ptr<DispatchTimer> DispatchTimer::start(std::shared_ptr<DispatchQueue> queue, double delay, double interval,
                                                    double leeway, Handler handler) {
    auto state = std::make_shared<State>();
    state->queue = queue;
    // A non-finite or non-positive interval becomes 0, which makes the timer one-shot.
    state->interval = std::isfinite(interval) && interval > 0 ? interval : 0;
    state->leeway = std::isfinite(leeway) && leeway > 0 ? leeway : 0;
    state->handler = std::move(handler);
    std::unique_ptr<DispatchTimer> timer(new DispatchTimer(state));
    if (queue) schedule(state, queue->clock()->now() + (std::isfinite(delay) && delay > 0 ? delay : 0));
    return timer;
}

DispatchTimer::DispatchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::cancel() { state_->cancelled.store(true); }

bool DispatchTimer::isCancelled() const { return state_->cancelled.load(); }

double DispatchTimer::interval() const { return state_->interval; }

double DispatchTimer::leeway() const { return state_->leeway; }

void DispatchTimer::schedule(const std::shared_ptr<State>& state, double deadline) {
    auto queue = state->queue.lock();
    if (!queue) return;
    queue->at(deadline, [state, deadline] {
        // Checked at firing time because cancel() only sets the flag and the job stays queued.
        if (state->cancelled.load()) return;
        if (state->handler) state->handler();
        if (state->interval <= 0 || state->cancelled.load()) return;
        auto q = state->queue.lock();
        if (!q) return;
        // Keep the grid of the first firing; skip the firings already missed.
        double next = deadline + state->interval;
        const double now = q->clock()->now();
        // Example: deadline 10, interval 2, now 15.5 gives next 12, then ceil(3.5/2)=2 steps of 2
        // give 16, the first grid point after now.
        if (next <= now) next += std::ceil((now - next) / state->interval) * state->interval;
        schedule(state, next);
    });
}

} // namespace talvane
