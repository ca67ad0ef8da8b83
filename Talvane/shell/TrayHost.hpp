#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace talvane {
namespace dbus {
class SignalReceiver;
}

// Finds the desktop's tray. Qt settles between a StatusNotifierItem and an
// XEmbed tray icon once for the whole run, when the first tray icon is made,
// and takes XEmbed unless a StatusNotifierItem host is registered by then; so
// the icon is made only once a tray is there: a registered StatusNotifierItem
// host (org.kde.StatusNotifierWatcher says so), else an owner of the XEmbed
// tray selection. What is there is asked at once; with neither, a tray that
// comes up later is taken up when it does.
class TrayHost : public QObject {
public:
    enum class Found { none, statusNotifier, xembed };

    // `found` runs on the main thread: once when the first answer is in (a
    // round trip on the bus), and when that was none, once more when a tray
    // appears. `xembedTray` tells whether an XEmbed tray is there now;
    // `watchXembed` calls its argument whenever that may have changed and
    // gives what keeps it doing so.
    struct Environment {
        std::function<bool()> xembedTray;
        std::function<std::shared_ptr<void>(std::function<void()>)> watchXembed;
        // The X desktop's, through DesktopWatch; none off X11.
        static Environment desktop();
    };

    static constexpr int askMilliseconds = 2000;

    TrayHost(QDBusConnection bus, std::function<void(Found)> found, Environment environment = Environment::desktop(),
             QObject* parent = nullptr);

    Found current() const { return current_; }
    bool answered() const { return answered_; }

private:
    void ask();
    void settle(bool hostRegistered);

    QDBusConnection bus_;
    std::function<void(Found)> found_;
    Environment environment_;
    QDBusServiceWatcher* watcher_ = nullptr;
    dbus::SignalReceiver* hostRegistered_ = nullptr;
    std::shared_ptr<void> xembedWatch_;
    Found current_ = Found::none;
    bool answered_ = false;
};

} // namespace talvane
