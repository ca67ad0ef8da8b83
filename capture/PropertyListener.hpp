#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/soundserver/AudioHardware.hpp"

#include <memory>

namespace talvane {

// One registration of a property-listener callback on one audio object. It
// exists only for a registration that succeeded; releasing it removes the
// registration, after which its callback never starts again.
class PropertyListener {
public:
    using Block = hal::AudioHardware::ListenerBlock;

    // Registers `block` for the property on `queue`; none when the backend refuses.
    static std::unique_ptr<PropertyListener> make(hal::ObjectID object, const hal::PropertyAddress& address,
                                                  std::shared_ptr<DispatchQueue> queue, Block block);
    ~PropertyListener();
    PropertyListener(const PropertyListener&) = delete;
    PropertyListener& operator=(const PropertyListener&) = delete;

    hal::ObjectID object() const { return object_; }
    const hal::PropertyAddress& address() const { return address_; }
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

private:
    PropertyListener(hal::ObjectID object, const hal::PropertyAddress& address, std::shared_ptr<DispatchQueue> queue,
                     std::shared_ptr<hal::AudioHardware> hardware, hal::AudioHardware::ListenerToken token);

    const hal::ObjectID object_;
    const hal::PropertyAddress address_;
    const std::shared_ptr<DispatchQueue> queue_;
    // The backend it was registered with, which may since have been replaced.
    const std::shared_ptr<hal::AudioHardware> hardware_;
    const hal::AudioHardware::ListenerToken token_;
};

} // namespace talvane
