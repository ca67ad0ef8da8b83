#pragma once

#include <QDBusMessage>
#include <QObject>

#include <functional>

namespace talvane::dbus {

// The receiving end Qt's bus connection needs for signals: a slot that hands
// each message to a plain callback.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> onSignal;

public slots:
    void receive(const QDBusMessage& message) const;
};

} // namespace talvane::dbus
