#include "Talvane/shell/TrayHost.hpp"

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

TrayHost::TrayHost(QDBusConnection bus, std::function<void()> ready, int waitMilliseconds, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), ready_(std::move(ready)) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(); });
    timeout_.start(waitMilliseconds);
    if (!bus_.isConnected()) return;
    // A watcher that starts later, and a host that registers with a running one.
    watcher_ = new QDBusServiceWatcher(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
    hostRegistered_ = new dbus::SignalReceiver();
    hostRegistered_->setParent(this);
    hostRegistered_->onSignal = [this](const QDBusMessage&) { finish(); };
    bus_.connect(QString(), watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"),
                 hostRegistered_, SLOT(receive(QDBusMessage)));
    ask();
}

void TrayHost::ask() {
    if (done_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        if (reply.arguments().first().value<QDBusVariant>().variant().toBool()) finish();
    });
}

void TrayHost::finish() {
    if (done_) return;
    done_ = true;
    timeout_.stop();
    ready_();
}

} // namespace talvane
