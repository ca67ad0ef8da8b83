#include "platform/notifications/Notifier.hpp"

#include "platform/dbus/Bus.hpp"
#include "platform/identity/Identity.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <map>

namespace talvane {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer within this long is taken as absent for
// the request at hand.
constexpr int replyTimeoutMs = 5000;

} // namespace

struct Notifier::State : std::enable_shared_from_this<State> {
    std::optional<std::string> address;
    std::unique_ptr<dbus::Bus> bus;
    // Owns the watchers of calls in flight, so that none outlives the state.
    QObject calls;
    // The server's id of the notification last shown per identifier: a new
    // one with that identifier replaces it.
    std::map<std::string, std::uint32_t> shown;
    std::deque<NotificationRequest> waiting;
    bool busy = false;

    void enqueue(NotificationRequest request) {
        waiting.push_back(std::move(request));
        if (!busy) next();
    }

    // One request at a time, so that a second request with an identifier
    // sees the id the server gave the first.
    void next() {
        busy = !waiting.empty();
        if (!busy) return;
        if (!bus || !bus->connected()) bus = std::make_unique<dbus::Bus>(address);
        if (!bus->connected()) {
            waiting.clear();
            busy = false;
            return;
        }
        call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")),
             [](State& self, const QDBusMessage& reply) {
                 const QStringList capabilities = QDBusPendingReply<QStringList>(reply).value();
                 self.notify(capabilities.contains(QStringLiteral("body-markup")));
             });
    }

    void notify(bool markup) {
        const NotificationRequest& request = waiting.front();
        const auto known = shown.find(request.identifier);
        const std::uint32_t replaces = known == shown.end() ? 0 : known->second;
        auto message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        message << QString::fromUtf8(programName.data(), static_cast<qsizetype>(programName.size())) << replaces
                << QString() << QString::fromStdString(request.title)
                << QString::fromStdString(markup ? escapeMarkup(request.body) : request.body) << QStringList()
                << QVariantMap() << std::int32_t{-1};
        call(message, [](State& self, const QDBusMessage& reply) {
            self.shown[self.waiting.front().identifier] = QDBusPendingReply<std::uint32_t>(reply).value();
            self.finish();
        });
    }

    void finish() {
        waiting.pop_front();
        next();
    }

    // Sends `message` and runs `answered` with the reply on this thread; an
    // error reply drops the request at hand and goes on with the next.
    void call(const QDBusMessage& message, void (*answered)(State&, const QDBusMessage&)) {
        auto* watcher = new QDBusPendingCallWatcher(bus->connection().asyncCall(message, replyTimeoutMs), &calls);
        std::weak_ptr<State> weak = weak_from_this();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &calls,
                         [weak, answered](QDBusPendingCallWatcher* done) {
                             done->deleteLater();
                             const auto self = weak.lock();
                             if (!self) return;
                             if (done->isError())
                                 self->finish();
                             else
                                 answered(*self, done->reply());
                         });
    }
};

Notifier::Notifier(std::optional<std::string> busAddress) : state_(std::make_shared<State>()) {
    state_->address = std::move(busAddress);
}

Notifier::~Notifier() = default;

void Notifier::deliver(NotificationRequest request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    std::weak_ptr<State> weak = state_;
    QMetaObject::invokeMethod(
        app,
        [weak, request = std::move(request)]() mutable {
            if (const auto state = weak.lock()) state->enqueue(std::move(request));
        },
        Qt::QueuedConnection);
}

std::string Notifier::escapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

} // namespace talvane
