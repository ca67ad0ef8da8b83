/*
 * Settles once, before any tray icon is made, which tray protocol the desktop offers. The
 * constructor asks the StatusNotifierWatcher over D-Bus whether a host is registered. It also
 * listens for the watcher appearing, for its host-registered signal and, through the environment,
 * for XEmbed tray changes. Every path ends in settle(). That reports the first answer even when it
 * is none, and afterwards reports only a found tray, which then stays fixed.
 */
#include "Talvane/shell/TrayHost.hpp"

#include "Talvane/shell/DesktopWatch.hpp"
#include "platform/dbus/SignalReceiver.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace talvane {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

TrayHost::Environment TrayHost::Environment::desktop() {
    Environment environment;
    // No DesktopWatch, as off X11, means no XEmbed tray.
    environment.xembedTray = [] {
        const DesktopWatch* watch = DesktopWatch::get();
        return watch != nullptr && watch->tray();
    };
    environment.watchXembed = [](std::function<void()> changed) -> std::shared_ptr<void> {
        DesktopWatch* watch = DesktopWatch::get();
        // A null handle: there is nothing to watch and nothing to keep alive.
        if (watch == nullptr) return nullptr;
        return watch->subscribe(std::move(changed));
    };
    return environment;
}

TrayHost::TrayHost(QDBusConnection bus, std::function<void(Found)> found, Environment environment, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), found_(std::move(found)), environment_(std::move(environment)) {
    if (environment_.watchXembed) {
        // Only after a first answer. Before it, the pending ask's settle() checks XEmbed itself.
        xembedWatch_ = environment_.watchXembed([this] {
            if (answered_) settle(false);
        });
    }
    if (!bus_.isConnected()) {
        // Answered from the event loop, like an answer from the bus.
        QMetaObject::invokeMethod(
            this, [this] { settle(false); }, Qt::QueuedConnection);
        return;
    }
    // A watcher that starts later, and a host that registers with a running one.
    watcher_ = new QDBusServiceWatcher(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
    hostRegistered_ = new dbus::SignalReceiver();
    hostRegistered_->setParent(this);
    // The signal alone counts as a registered host; its contents are not read.
    hostRegistered_->onSignal = [this](const QDBusMessage&) { settle(true); };
    bus_.connect(QString(), watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"),
                 hostRegistered_, SLOT(receive(QDBusMessage)));
    ask();
}

void TrayHost::ask() {
    // Once a tray is found, further watcher registrations ask nothing.
    if (current_ != Found::none) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // After 2000 ms without an answer, the call ends in an error reply, which counts as no host.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, askMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // No watcher on the bus answers with an error: that is an answer too.
        const bool registered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                                reply.arguments().first().value<QDBusVariant>().variant().toBool();
        settle(registered);
    });
}

void TrayHost::settle(bool hostRegistered) {
    // After a tray is found, later answers and XEmbed changes are ignored.
    if (current_ != Found::none) return;
    Found now = Found::none;
    if (hostRegistered) {
        now = Found::statusNotifier;
    } else if (environment_.xembedTray && environment_.xembedTray()) {
        now = Found::xembed;
    }
    const bool first = !answered_;
    answered_ = true;
    current_ = now;
    if (now != Found::none) {
        // Qt takes it from here: it follows the tray it chose by itself.
        xembedWatch_.reset();
        // An empty list stops serviceRegistered, so ask() is not triggered again.
        if (watcher_ != nullptr) watcher_->setWatchedServices({});
    }
    // Example: a first answer of none is reported. A watcher that registers and still says none
    // stays silent. A host registering afterwards reports statusNotifier.
    if (first || now != Found::none) found_(now);
}

} // namespace talvane
