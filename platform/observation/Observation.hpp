#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace talvane::observation {

// Change tracking for the model's observable fields. A reader runs its work
// inside withObservationTracking(); every tracked field it reads registers the
// given change callback, which then fires once, on the first change of any of
// them, and never again (a burst of changes gives one call). The reader renews
// its interest by tracking again, usually from that callback.
//
// Main thread only.

struct Registration {
    std::function<void()> onChange;
    bool fired = false;
};

// The bookkeeping of one tracked value: who read it inside a tracking scope.
class Observable {
public:
    Observable() = default;
    // A copy is a new field: it has no readers of its own.
    Observable(const Observable&) {}
    Observable& operator=(const Observable&) { return *this; }

    // Records a read into the current tracking scope, if any.
    void accessed() const;
    // Tells every reader registered so far, once each, and forgets them.
    void changed();

private:
    // Held strongly: a registration lives while some field may still fire it;
    // fired ones are dropped at the next read or change of each field.
    mutable std::vector<std::shared_ptr<Registration>> readers_;
};

// Runs `apply`, recording the tracked fields it reads; the first later change
// of one of them calls `onChange` once.
void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange);

// A field whose reads are tracked. Assigning an equal value stores it without
// telling readers; a different value tells them.
template <class T>
class Tracked : public Observable {
public:
    Tracked() = default;
    explicit Tracked(T value) : value_(std::move(value)) {}

    const T& get() const {
        accessed();
        return value_;
    }
    // The value without registering a read (for the model's own bookkeeping).
    const T& peek() const { return value_; }
    // Stores the value; true when it differed and readers were told.
    bool set(T value) {
        const bool differs = !(value == value_);
        value_ = std::move(value);
        if (differs) changed();
        return differs;
    }
    // Changes the value in place and tells readers whether or not it changed
    // (for values that are mutated through their own operations).
    template <class F>
    decltype(auto) mutate(F&& f) {
        struct Notify {
            Tracked* self;
            ~Notify() { self->changed(); }
        } notify{this};
        return std::forward<F>(f)(value_);
    }

private:
    T value_{};
};

} // namespace talvane::observation
