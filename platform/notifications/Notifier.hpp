#pragma once

#include <memory>
#include <optional>
#include <string>

namespace talvane {

// One desktop notification as the model words it. A later request with the
// same identifier takes the place of the earlier one on screen.
struct NotificationRequest {
    std::string identifier; // "issue." and the name
    std::string title;
    std::string body;
    bool operator==(const NotificationRequest&) const = default;
};

// Shows notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus) as "Talvane". Linux
// asks no permission for notifications, so every request is shown when a
// server is there and dropped silently when there is none.
//
// `deliver` may be called from any thread and never waits: the request is
// handed to the thread of the Qt event loop, which talks to the server
// asynchronously, one request at a time in the order given. Without a
// QCoreApplication nothing is sent.
class Notifier {
public:
    // The session bus, or the bus at `busAddress` (tests).
    explicit Notifier(std::optional<std::string> busAddress = std::nullopt);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void deliver(NotificationRequest request);

    // How the body is written for a server that reads markup: the text as it
    // stands, with the characters markup would take as its own escaped.
    static std::string escapeMarkup(const std::string& text);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace talvane
