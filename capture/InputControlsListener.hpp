#pragma once

#include "capture/PropertyListener.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace talvane {

// Watches one device's input volume and mute controls; `changed` runs on the
// given queue after any of them changes. Releasing it ends every registration.
class InputControlsListener {
public:
    // None when not one control could be registered.
    static std::unique_ptr<InputControlsListener> make(hal::ObjectID device, std::shared_ptr<DispatchQueue> queue,
                                                       std::function<void()> changed);

    hal::ObjectID device() const { return device_; }
    std::size_t registrations() const { return listeners_.size(); }

private:
    InputControlsListener(hal::ObjectID device, std::vector<std::unique_ptr<PropertyListener>> listeners)
        : device_(device), listeners_(std::move(listeners)) {}

    const hal::ObjectID device_;
    const std::vector<std::unique_ptr<PropertyListener>> listeners_;
};

} // namespace talvane
