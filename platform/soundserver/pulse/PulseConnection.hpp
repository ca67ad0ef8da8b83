#pragma once

#include "platform/identity/Identity.hpp"
#include "platform/soundserver/pulse/PulseMirror.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_mainloop_api;
struct pa_server_info;
struct timeval;

namespace talvane::hal {

// The program's one link to the sound server: a libpulse threaded main loop,
// a mirror of the server's devices, streams and clients kept current by
// subscription events, and writes that wait for the server's answer.
//
// When the server goes away, or is not there yet, the mirror empties at once
// and the connection tries again after `retryInterval`, waiting twice as long
// after each failure up to `maxRetryInterval`; once a new server has been
// listed in full, observers hear `ready`, so everything above can read the
// world again.
//
// Reads take only the mirror's mutex and may run on any thread. Writes block
// their caller until the server has answered (or `writeTimeout` passed) and
// refuse to run on the main loop's own thread, where they would deadlock.
class PulseConnection {
public:
    using Facility = PulseMirror::Facility;
    using EventKind = PulseMirror::EventKind;
    using Event = PulseMirror::Event;
    // Runs on the main loop's thread with its lock held: it must not block
    // and must not call the writes below.
    using Observer = std::function<void(const Event&)>;

    static constexpr std::chrono::milliseconds retryInterval{250};
    static constexpr std::chrono::milliseconds maxRetryInterval{1000};

    // `server` overrides libpulse's own choice (PULSE_SERVER, then the user's
    // runtime directory); the connection starts at once and never spawns a
    // server of its own. The process's backend holds the one connection.
    explicit PulseConnection(std::optional<std::string> server = std::nullopt,
                             std::string applicationName = std::string(programName),
                             std::chrono::milliseconds writeTimeout = std::chrono::milliseconds{2000});
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const PulseWorld&>(mirror_.world()));
    }
    PulseWorld snapshot() const;
    bool connected() const;
    bool waitUntilConnected(std::chrono::milliseconds timeout) const;
    // Waits until connected or until the first try failed (no server there):
    // whether connected.
    bool waitForFirstAnswer(std::chrono::milliseconds timeout) const;

    int addObserver(Observer observer);
    void removeObserver(int token);

    // Each returns 0, or a libpulse error code (PA_ERR_*). After a successful
    // write the mirror already holds the new state.
    int setDefaultSource(const std::string& name);
    int setSourceMute(const std::string& name, bool muted);
    int setSourceVolume(const std::string& name, const std::vector<uint32_t>& volume);

    // For the streams: the shared main loop, and the context while it is
    // ready (call with the main loop locked; null otherwise).
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* readyContext() const;
    bool inLoopThread() const;

    struct Waiter;

private:
    template <Facility F, int Mode, class Info>
    static void onInfo(pa_context* context, const Info* info, int eol, void* userdata);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata);
    static void onServerInfoWait(pa_context* context, const pa_server_info* info, void* userdata);
    static void onState(pa_context* context, void* userdata);
    static void onSubscription(pa_context* context, int type, uint32_t index, void* userdata);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* userdata);

    void connect();
    void dropContext();
    void scheduleRetry();
    void tryFailed();
    // Logs why a try failed, once for a run of failed tries: a server that is
    // away is tried again and again, and the log must not fill with it.
    void logTryFailure(std::string_view what, int error);
    void startListing();
    void listed();
    void applyServer(const pa_server_info& info);
    template <class Info>
    void apply(const Info& info);
    void erase(Facility facility, uint32_t index);
    void notify(const Event& event);
    // Runs one server operation and waits for its answer: 0, or the error,
    // which is also logged as a failure of `what`.
    int await(std::string_view what, const std::function<pa_operation*(pa_context*, Waiter*)>& start);
    int attempt(const std::function<pa_operation*(pa_context*, Waiter*)>& start);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;       // main loop thread, or under its lock
    pa_time_event* retryEvent_ = nullptr; // main loop thread, or under its lock
    std::optional<std::string> server_;
    std::string applicationName_;
    std::chrono::milliseconds writeTimeout_;
    int pendingLists_ = 0;
    std::chrono::milliseconds retryDelay_ = retryInterval; // main loop thread, or under its lock
    bool failureLogged_ = false;                           // main loop thread, or under its lock
    std::map<int, Observer> observers_;                    // under the main loop's lock
    int nextToken_ = 1;

    mutable std::mutex mutex_; // guards mirror_ and failedTries_
    int failedTries_ = 0;
    mutable std::condition_variable connectedChanged_;
    PulseMirror mirror_;
};

} // namespace talvane::hal
