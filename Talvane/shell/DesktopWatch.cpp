/*
 * Keeps one process-wide watch, on X11 only, of whether a compositing manager and a tray are
 * present, and passes each change on to subscribers. get() builds it on first use from an opened
 * DesktopSelections. A socket notifier on that connection's descriptor calls read() whenever data
 * arrives. read() runs the listeners only when takeChanges() reports a change, and destroying a
 * Subscription removes its listener from the map.
 */
#include "Talvane/shell/DesktopWatch.hpp"

#include "platform/windows/DesktopSelections.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <vector>

namespace talvane {

namespace {
DesktopWatch* instance = nullptr;
} // namespace

DesktopWatch* DesktopWatch::get() {
    // The attempt is made once: off xcb, or when opening fails, every later call returns null
    // without trying again.
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            if (std::unique_ptr<DesktopSelections> selections = DesktopSelections::open())
                // Lives until the process ends, like the X connection Qt keeps.
                instance = new DesktopWatch(std::move(selections));
        }
    }
    return instance;
}

DesktopWatch::DesktopWatch(std::unique_ptr<DesktopSelections> selections)
    : selections_(std::move(selections)),
      notifier_(std::make_unique<QSocketNotifier>(selections_->fd(), QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { read(); });
}

DesktopWatch::~DesktopWatch() = default;

bool DesktopWatch::compositor() const { return selections_->compositor(); }

bool DesktopWatch::tray() const { return selections_->tray(); }

void DesktopWatch::read() {
    if (!selections_->takeChanges()) return;
    // A listener may subscribe or drop its subscription while it runs.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, listener] : listeners_) ids.push_back(id);
    for (const std::uint64_t id : ids) {
        const auto it = listeners_.find(id);
        if (it == listeners_.end()) continue;
        // The listener is copied before it runs, so a listener that drops its own subscription
        // does not destroy the function that is running.
        const std::function<void()> listener = it->second;
        listener();
    }
}

std::unique_ptr<DesktopWatch::Subscription> DesktopWatch::subscribe(std::function<void()> changed) {
    // IDs start at 1 and only increase, so a dropped subscription's ID is never handed out again.
    const std::uint64_t id = ++nextID_;
    listeners_[id] = std::move(changed);
    return std::unique_ptr<Subscription>(new Subscription(id));
}

DesktopWatch::Subscription::~Subscription() {
    // With no watcher there is no listener to erase.
    if (instance != nullptr) instance->listeners_.erase(id_);
}

} // namespace talvane
