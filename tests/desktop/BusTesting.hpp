#pragma once

// What the desktop-service tests share: the one Qt application object of the
// test process, pumping its event loop until a condition holds, and a
// stand-in notification server.

#include "platform/dbus/Bus.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talvane::testing {

inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds or `ms` pass; whether it held. The
// default leaves a busy machine its time: only a failing wait spends it.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 30000) {
    application();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// Answers GetCapabilities with the capabilities it was given and Notify with
// an id (the replaced one when asked to replace), keeping every Notify call.
class StandInNotificationServer : public QDBusVirtualObject {
public:
    struct Call {
        std::string signature;
        std::string appName;
        std::uint32_t replacesID = 0;
        std::string summary;
        std::string body;
        QStringList actions;
        std::int32_t expireTimeout = 0;
        std::uint32_t answeredID = 0;
    };

    StandInNotificationServer(const std::string& address, QStringList capabilities)
        : bus_(address), capabilities_(std::move(capabilities)) {
        auto& c = bus_.connection();
        c.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        c.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~StandInNotificationServer() override {
        bus_.connection().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    std::vector<Call> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() != QStringLiteral("Notify")) return false;
        const auto a = message.arguments();
        Call call;
        call.signature = message.signature().toStdString();
        if (a.size() == 8) {
            call.appName = a[0].toString().toStdString();
            call.replacesID = a[1].toUInt();
            call.summary = a[3].toString().toStdString();
            call.body = a[4].toString().toStdString();
            call.actions = a[5].toStringList();
            call.expireTimeout = a[7].toInt();
        }
        call.answeredID = call.replacesID != 0 ? call.replacesID : ++lastID_;
        calls.push_back(call);
        connection.send(message.createReply(QVariant::fromValue(call.answeredID)));
        return true;
    }

private:
    dbus::Bus bus_;
    QStringList capabilities_;
    std::uint32_t lastID_ = 0;
};

} // namespace talvane::testing
