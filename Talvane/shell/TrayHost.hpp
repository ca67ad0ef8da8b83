#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>

class QDBusServiceWatcher;

namespace talvane {
namespace dbus {
class SignalReceiver;
}

// Waits until the desktop can show a status icon. Qt chooses between a
// StatusNotifierItem and an XEmbed tray icon once, when the first tray icon
// is made, and takes XEmbed unless a StatusNotifierItem host is registered by
// then; a desktop whose host comes up a little after us would lose the icon.
// So the icon waits for the host (org.kde.StatusNotifierWatcher saying one is
// registered), or at most `patience` milliseconds.
class TrayHost : public QObject {
public:
    static constexpr int patience = 20000;

    // `ready` runs once, on the main thread, when a host is there or the wait is over.
    TrayHost(QDBusConnection bus, std::function<void()> ready, int waitMilliseconds = patience,
             QObject* parent = nullptr);

    bool done() const { return done_; }

private:
    void ask();
    void finish();

    QDBusConnection bus_;
    std::function<void()> ready_;
    QDBusServiceWatcher* watcher_ = nullptr;
    dbus::SignalReceiver* hostRegistered_ = nullptr;
    QTimer timeout_;
    bool done_ = false;
};

} // namespace talvane
