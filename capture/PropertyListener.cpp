/*
 * Wraps one property-listener registration. make registers with the current backend and builds the
 * object only when the backend accepts. The object keeps that backend, the address and the token,
 * so its destructor removes exactly that registration.
 */
#include "capture/PropertyListener.hpp"

namespace talvane {

std::unique_ptr<PropertyListener> PropertyListener::make(hal::ObjectID object, const hal::PropertyAddress& address,
                                                         std::shared_ptr<DispatchQueue> queue, Block block) {
    auto hardware = hal::hardware();
    hal::AudioHardware::ListenerToken token = 0;
    // On success the backend fills token, which is the only handle used to remove the registration
    // later.
    if (hardware->addPropertyListener(object, address, queue, std::move(block), token) != hal::StatusCode::ok) {
        return nullptr;
    }
    return std::unique_ptr<PropertyListener>(
        new PropertyListener(object, address, std::move(queue), std::move(hardware), token));
}

PropertyListener::PropertyListener(hal::ObjectID object, const hal::PropertyAddress& address,
                                   std::shared_ptr<DispatchQueue> queue, std::shared_ptr<hal::AudioHardware> hardware,
                                   hal::AudioHardware::ListenerToken token)
    : object_(object), address_(address), queue_(std::move(queue)), hardware_(std::move(hardware)), token_(token) {}

PropertyListener::~PropertyListener() {
    // The result is of no use: the registration is gone either way.
    hardware_->removePropertyListener(object_, address_, token_);
}

} // namespace talvane
