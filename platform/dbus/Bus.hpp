#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>
#include <string>

namespace talvane::dbus {

// One connection of our own to the user's session bus, or to the bus at
// `address` (a private bus, in tests), closed when the object goes. A layer
// with its own connection never shares bus names or match rules with another.
// Made and used on the thread that runs the Qt event loop; with no
// QCoreApplication, or no bus to reach, the connection is simply not connected.
class Bus {
public:
    explicit Bus(const std::optional<std::string>& address = std::nullopt);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_.isConnected(); }
    QDBusConnection& connection() { return connection_; }

private:
    QString name_;
    QDBusConnection connection_;
};

} // namespace talvane::dbus
