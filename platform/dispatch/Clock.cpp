/*
 * Reads monotonic time as fractional seconds, shares one system clock, and moves manual clocks
 * atomically.
 */
#include "platform/dispatch/Clock.hpp"

#include <time.h>

namespace talvane {

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

double SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void ManualClock::advance(double seconds) {
    double current = seconds_.load();
    // Retries when another thread changed the value meanwhile, so concurrent advances all add up.
    while (!seconds_.compare_exchange_weak(current, current + seconds)) {}
}

} // namespace talvane
