/*
 * Collects a device's volume-scalar and mute control addresses and registers one PropertyListener
 * per address, all calling one shared callback; only the registrations that succeed are kept.
 */
#include "capture/InputControlsListener.hpp"

#include "capture/AudioProperties.hpp"

namespace talvane {

std::unique_ptr<InputControlsListener>
InputControlsListener::make(hal::ObjectID device, std::shared_ptr<DispatchQueue> queue, std::function<void()> changed) {
    auto addresses = controlAddresses(device, hal::Selector::volumeScalar);
    const auto mutes = controlAddresses(device, hal::Selector::mute);
    addresses.insert(addresses.end(), mutes.begin(), mutes.end());

    // Each listener copies a pointer to one shared function instead of the callback itself; an
    // empty function is skipped at call time.
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    std::vector<std::unique_ptr<PropertyListener>> listeners;
    for (const auto& where : addresses) {
        auto listener =
            PropertyListener::make(device, where, queue, [shared](hal::ObjectID, const hal::PropertyAddress&) {
                if (*shared) (*shared)();
            });
        if (listener) listeners.push_back(std::move(listener));
    }
    // None when the device has no such controls or every registration failed.
    if (listeners.empty()) return nullptr;
    return std::unique_ptr<InputControlsListener>(new InputControlsListener(device, std::move(listeners)));
}

} // namespace talvane
