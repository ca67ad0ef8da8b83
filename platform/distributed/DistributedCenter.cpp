/*
 * Carries named notifications between processes as signals on one fixed path and interface of the
 * bus, with the encoded name as the signal member and the object text as the single string
 * argument. Observers live in a token-keyed map, and subscribed counts observers per member so the
 * bus match is added with the first observer and removed with the last. Incoming signals reach
 * deliver() through the receiver's onSignal hook, which runs matching observers and ends a pending
 * wait(). claim() asks the bus for a well-known name and maps the reply onto Claim.
 */
#include "platform/distributed/DistributedCenter.hpp"

#include "platform/dbus/Bus.hpp"
#include "platform/dbus/SignalReceiver.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace talvane {

namespace {

const QString signalPath = QStringLiteral("/org/talvane/Distributed");
const QString signalInterface = QStringLiteral("org.talvane.Distributed");
// The bus's limit on a member name.
constexpr std::size_t memberLimit = 255;

bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

struct DistributedCenter::State {
    dbus::Bus bus;
    dbus::SignalReceiver receiver;
    struct Observer {
        std::string member;
        std::string object;
        std::function<void()> run;
    };
    std::map<Token, Observer> observers;
    Token nextToken = 1;
    // Members the bus already sends us, with how many observers want each.
    std::map<std::string, int> subscribed;
    QEventLoop* waiting = nullptr;

    explicit State(const std::optional<std::string>& address) : bus(address) {
        // The receiver is a member of this State, so the captured pointer is valid for as long as
        // the receiver is.
        receiver.onSignal = [this](const QDBusMessage& message) { deliver(message); };
    }

    void deliver(const QDBusMessage& message) {
        // Our signals carry the object text alone.
        if (message.signature() != QStringLiteral("s")) return;
        // The signature check above leaves exactly one string argument, so front() always has one
        // to read.
        const std::string member = message.member().toStdString();
        const std::string object = message.arguments().front().toString().toStdString();
        // An observer may remove itself or others while running: take the
        // matching tokens first and look each up again before it runs.
        std::vector<Token> matching;
        for (const auto& [token, observer] : observers)
            if (observer.member == member && observer.object == object) matching.push_back(token);
        for (const Token token : matching) {
            const auto found = observers.find(token);
            if (found == observers.end()) continue;
            // Copied out because run() may erase this observer and with it the function being run.
            const auto run = found->second.run;
            run();
        }
        // Ends only the innermost wait(), and only when some observer matched.
        if (!matching.empty() && waiting) waiting->quit();
    }
};

DistributedCenter::DistributedCenter(const std::optional<std::string>& busAddress)
    : state_(std::make_unique<State>(busAddress)) {}

DistributedCenter::~DistributedCenter() = default;

bool DistributedCenter::connected() const { return state_->bus.connected(); }

bool DistributedCenter::post(const std::string& name, const std::string& object) {
    const auto member = memberName(name);
    if (!member || !connected()) return false;
    auto message = QDBusMessage::createSignal(signalPath, signalInterface, QString::fromStdString(*member));
    message << QString::fromStdString(object);
    return state_->bus.connection().send(message);
}

std::optional<DistributedCenter::Token>
DistributedCenter::addObserver(const std::string& name, const std::string& object, std::function<void()> observer) {
    const auto member = memberName(name);
    if (!member || !connected()) return std::nullopt;
    // operator[] creates a zero count for a new member; it is erased again if connecting fails, so
    // no member is left with zero.
    int& count = state_->subscribed[*member];
    // Only the first observer of a member asks the bus for its signals; later ones share that
    // match.
    if (count == 0 &&
        !state_->bus.connection().connect(QString(), signalPath, signalInterface, QString::fromStdString(*member),
                                          &state_->receiver, SLOT(receive(QDBusMessage)))) {
        state_->subscribed.erase(*member);
        return std::nullopt;
    }
    ++count;
    const Token token = state_->nextToken++;
    state_->observers.emplace(token, State::Observer{*member, object, std::move(observer)});
    return token;
}

void DistributedCenter::removeObserver(Token token) {
    const auto found = state_->observers.find(token);
    if (found == state_->observers.end()) return;
    const std::string member = found->second.member;
    state_->observers.erase(found);
    const auto subscription = state_->subscribed.find(member);
    // Other observers still use this member, so the bus match stays.
    if (subscription == state_->subscribed.end() || --subscription->second > 0) return;
    state_->subscribed.erase(subscription);
    state_->bus.connection().disconnect(QString(), signalPath, signalInterface, QString::fromStdString(member),
                                        &state_->receiver, SLOT(receive(QDBusMessage)));
}

DistributedCenter::Claim DistributedCenter::claim(const std::string& busName) {
    if (!connected()) return Claim::failed;
    QDBusConnectionInterface* bus = state_->bus.connection().interface();
    if (!bus) return Claim::failed;
    // QueueService lines us up behind a current owner; DontAllowReplacement stops another
    // connection from taking the name from us.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(QString::fromStdString(busName), QDBusConnectionInterface::QueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Claim::failed;
    switch (reply.value()) {
        case QDBusConnectionInterface::ServiceRegistered:
            return Claim::owned;
        case QDBusConnectionInterface::ServiceQueued:
            return Claim::queued;
        default:
            return Claim::failed;
    }
}

void DistributedCenter::wait(double seconds) {
    // Written as a negation so a NaN also returns at once.
    if (!(seconds > 0)) return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Capped at one hour and rounded up to whole milliseconds so the int argument cannot overflow;
    // 0.0004 seconds waits 1 ms.
    timer.start(static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000)));
    // Saves the loop of an outer wait() and restores it afterwards, so nested waits are each quit
    // by deliver() while innermost.
    QEventLoop* outer = std::exchange(state_->waiting, &loop);
    loop.exec();
    state_->waiting = outer;
}

std::optional<std::string> DistributedCenter::memberName(const std::string& name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string member;
    // Example: "a.1" becomes "a_2e1", and "1a" becomes "_31a" because a leading digit is escaped.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A member may not start with a digit.
        if (isAsciiAlphanumeric(byte) && !(member.empty() && byte >= '0' && byte <= '9')) {
            member.push_back(c);
        } else {
            member.push_back('_');
            member.push_back(hex[byte >> 4]);
            member.push_back(hex[byte & 0xf]);
        }
    }
    // An empty name gives an empty member and is refused; each escaped byte takes three
    // characters, so at most 85 escaped bytes fit in 255.
    if (member.empty() || member.size() > memberLimit) return std::nullopt;
    return member;
}

} // namespace talvane
