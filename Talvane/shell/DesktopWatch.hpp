#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace talvane {

class DesktopSelections;

// Whether the X desktop has a compositing manager and an XEmbed tray, for the
// shell's windows and its status icon, followed while the program runs. One
// per process, made on first use; none off X11 (a Wayland session, a run
// without a display), where both count as absent.
class DesktopWatch {
public:
    static DesktopWatch* get();
    ~DesktopWatch();

    bool compositor() const;
    bool tray() const;

    // `changed` runs on the main thread after every change, until the
    // subscription is dropped.
    class Subscription {
    public:
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

    private:
        friend class DesktopWatch;
        explicit Subscription(std::uint64_t id) : id_(id) {}
        std::uint64_t id_;
    };
    std::unique_ptr<Subscription> subscribe(std::function<void()> changed);

private:
    explicit DesktopWatch(std::unique_ptr<DesktopSelections> selections);
    void read();

    std::unique_ptr<DesktopSelections> selections_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t nextID_ = 0;
};

} // namespace talvane
