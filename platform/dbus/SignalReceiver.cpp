/*
 * Hands each bus message to onSignal; one arriving while it is unset is dropped.
 */
#include "platform/dbus/SignalReceiver.hpp"

namespace talvane::dbus {

void SignalReceiver::receive(const QDBusMessage& message) const {
    if (onSignal) onSignal(message);
}

} // namespace talvane::dbus
