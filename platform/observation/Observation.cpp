#include "platform/observation/Observation.hpp"

#include <algorithm>

namespace talvane::observation {
namespace {

// The registration of the tracking scope running now, if any.
thread_local std::shared_ptr<Registration>* currentScope = nullptr;

} // namespace

void Observable::accessed() const {
    if (!currentScope) return;
    const auto& registration = *currentScope;
    // Readers come and go; forget the ones that already fired or are gone.
    std::erase_if(readers_,
                  [&](const std::shared_ptr<Registration>& reader) { return reader->fired || reader == registration; });
    readers_.push_back(registration);
}

void Observable::changed() {
    auto readers = std::move(readers_);
    readers_.clear();
    for (const auto& registration : readers) {
        if (registration->fired) continue;
        registration->fired = true;
        auto callback = std::move(registration->onChange);
        if (callback) callback();
    }
}

void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange) {
    auto registration = std::make_shared<Registration>();
    registration->onChange = std::move(onChange);
    auto* outer = currentScope;
    currentScope = &registration;
    struct Restore {
        std::shared_ptr<Registration>** scope;
        std::shared_ptr<Registration>* outer;
        ~Restore() { *scope = outer; }
    } restore{&currentScope, outer};
    apply();
}

} // namespace talvane::observation
