#include "platform/dbus/Bus.hpp"

#include <QCoreApplication>

#include <atomic>

namespace talvane::dbus {

namespace {

QString uniqueName() {
    static std::atomic<unsigned> next{0};
    return QStringLiteral("talvane-bus-%1").arg(next++);
}

} // namespace

Bus::Bus(const std::optional<std::string>& address) : name_(uniqueName()), connection_(name_) {
    // Qt's bus connections need the application object for their event
    // dispatch; without one there is nothing to connect.
    if (!QCoreApplication::instance()) return;
    connection_ = address ? QDBusConnection::connectToBus(QString::fromStdString(*address), name_)
                          : QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_);
}

Bus::~Bus() { QDBusConnection::disconnectFromBus(name_); }

} // namespace talvane::dbus
