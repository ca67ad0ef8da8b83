/*
 * Keeps one libpulse context on a threaded main loop, copies the server's objects into a
 * PulseMirror guarded by mutex_, and passes the changes on to observers as events. The constructor
 * starts the loop and calls connect. When the context becomes READY, startListing subscribes and
 * sends six queries. Each finished reply counts pendingLists_ down, and the last one lets listed
 * mark the world connected and announce ready. FAILED or TERMINATED empties the mirror, and
 * tryFailed arms a timer whose onRetry drops the old context and connects again. Writes go through
 * attempt, which starts an operation under the loop lock and sleeps on a Waiter on its own stack
 * until the callback answers or the timeout passes.
 */
#include "platform/soundserver/pulse/PulseConnection.hpp"

#include "platform/soundserver/pulse/PulseLog.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace talvane::hal {

namespace {

// Chooses what onInfo does when a reply ends: listing counts down the first listing, event ends a
// single re-query, and waiting wakes a blocked writer and leaves the mirror's query count alone.
enum Mode { listing = 0, event = 1, waiting = 2 };

// Turns a null C string from libpulse into an empty std::string, so absent default names can be
// compared and stored.
std::string text(const char* s) { return s ? s : ""; }

} // namespace

// One write in flight: the caller sleeps on it, the main loop wakes it.
struct PulseConnection::Waiter {
    // attempt sets this before the operation starts; onInfo in waiting mode and onServerInfoWait
    // reach the connection through it.
    PulseConnection* self = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    // finish writes done and ok under mutex; attempt reads them after wait returns and the
    // operation has been cancelled or has ended.
    bool done = false;
    bool ok = false;

    void finish(bool success) {
        std::lock_guard lock(mutex);
        done = true;
        ok = success;
        cv.notify_all();
    }
    // Returns whether finish ran before the timeout. The predicate also covers a finish that came
    // before wait was entered.
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return done; });
    }
    // A nonzero success from libpulse becomes ok = true.
    static void onSuccess(pa_context*, int success, void* userdata) {
        static_cast<Waiter*>(userdata)->finish(success != 0);
    }
};

PulseConnection::PulseConnection(std::optional<std::string> server, std::string applicationName,
                                 std::chrono::milliseconds writeTimeout)
    : server_(std::move(server)), applicationName_(std::move(applicationName)), writeTimeout_(writeTimeout) {
    mainloop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(mainloop_, "talvane-pulse");
    // The loop lock is held across start and connect, so the loop thread cannot run callbacks for
    // the new context before context_ and its state callback are in place.
    pa_threaded_mainloop_lock(mainloop_);
    // If the loop thread fails to start, connect is never called and no retry is armed, so the
    // connection stays disconnected.
    if (pa_threaded_mainloop_start(mainloop_) == 0) connect();
    pa_threaded_mainloop_unlock(mainloop_);
}

PulseConnection::~PulseConnection() {
    // Observers are cleared first, so the lost event from dropContext reaches nobody during
    // destruction. The retry timer is freed so that onRetry cannot run on a destroyed object.
    pa_threaded_mainloop_lock(mainloop_);
    observers_.clear();
    dropContext();
    if (retryEvent_) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(retryEvent_);
        retryEvent_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    // The loop is stopped only after the unlock.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

// Copies the whole world under mutex_, so the caller keeps a consistent view that later events do
// not change.
PulseWorld PulseConnection::snapshot() const {
    std::lock_guard lock(mutex_);
    return mirror_.world();
}

bool PulseConnection::connected() const {
    std::lock_guard lock(mutex_);
    return mirror_.world().connected;
}

bool PulseConnection::waitUntilConnected(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // listed and tryFailed wake this. Because of the predicate, a connection that is already up
    // returns at once.
    return connectedChanged_.wait_for(lock, timeout, [&] { return mirror_.world().connected; });
}

bool PulseConnection::waitForFirstAnswer(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // failedTries_ only grows, so any failed try since construction ends the wait. The result is
    // whether the connection is up, not whether the wait timed out.
    connectedChanged_.wait_for(lock, timeout, [&] { return mirror_.world().connected || failedTries_ > 0; });
    return mirror_.world().connected;
}

bool PulseConnection::inLoopThread() const { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

int PulseConnection::addObserver(Observer observer) {
    // The loop lock is taken only from other threads, so an observer running on the loop thread
    // can still add observers.
    bool inThread = inLoopThread();
    if (!inThread) pa_threaded_mainloop_lock(mainloop_);
    // Tokens start at 1 and only increase, so a removed token is not handed out again.
    int token = nextToken_++;
    observers_[token] = std::move(observer);
    if (!inThread) pa_threaded_mainloop_unlock(mainloop_);
    return token;
}

void PulseConnection::removeObserver(int token) {
    // Observers only run under the main loop's lock, so once this returns the
    // observer is never called again.
    bool inThread = inLoopThread();
    if (!inThread) pa_threaded_mainloop_lock(mainloop_);
    observers_.erase(token);
    if (!inThread) pa_threaded_mainloop_unlock(mainloop_);
}

pa_context* PulseConnection::readyContext() const {
    // Null before the first context exists, and while a context is connecting, failed or
    // terminated.
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return nullptr;
    return context_;
}

void PulseConnection::connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationName_.c_str());
    // Besides the name, the server is told the bundle identifier and this process's id.
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, std::string(bundleIdentifier).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_ID, std::to_string(getpid()).c_str());
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), applicationName_.c_str(), props);
    pa_proplist_free(props);
    // A context that cannot even be created counts as a failed try, and the retry timer takes
    // over.
    if (!context_) {
        logTryFailure("cannot make a sound-server connection", PA_ERR_INTERNAL);
        tryFailed();
        return;
    }
    // The state callback is installed before connecting, so the READY transition cannot be missed.
    pa_context_set_state_callback(context_, &PulseConnection::onState, this);
    // PA_CONTEXT_NOAUTOSPAWN makes the connection wait for a server rather than start one. A null
    // server lets libpulse choose.
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        logTryFailure("cannot connect to the sound server", pa_context_errno(context_));
        // The context is dropped before tryFailed, so onRetry later starts again from no context.
        dropContext();
        tryFailed();
    }
}

void PulseConnection::dropContext() {
    if (!context_) return;
    // Both callbacks are cleared before disconnecting, so neither onState nor onSubscription runs
    // for a context that is being released.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    // Resetting the count means that a listing left half done on the old context cannot finish
    // against the new one.
    pendingLists_ = 0;
    bool wasConnected = false;
    {
        std::lock_guard lock(mutex_);
        wasConnected = mirror_.world().connected;
        mirror_.clear();
    }
    // lost is sent only if the world had been fully listed. notify runs after mutex_ is released,
    // so observers may call read.
    if (wasConnected) notify(Event{EventKind::lost});
}

void PulseConnection::tryFailed() {
    {
        std::lock_guard lock(mutex_);
        // Counted under mutex_, because waitForFirstAnswer reads it in its predicate.
        ++failedTries_;
    }
    // Wakes waitForFirstAnswer even though connected stays false.
    connectedChanged_.notify_all();
    scheduleRetry();
}

void PulseConnection::logTryFailure(std::string_view what, int error) {
    // listed clears the flag, and so does the loss of a connected server, so each run of failures
    // logs one line.
    if (failureLogged_) return;
    failureLogged_ = true;
    logFailure(what, error);
}

void PulseConnection::scheduleRetry() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    struct timeval when;
    pa_gettimeofday(&when);
    // The current delay is used first and doubled afterwards. From a fresh start, failures wait
    // 250, 500, 1000, 1000 ms and so on, and listed resets the delay to 250.
    pa_timeval_add(&when, std::chrono::duration_cast<std::chrono::microseconds>(retryDelay_).count());
    // No server for a while (one not started yet at login): try less often.
    retryDelay_ = std::min(retryDelay_ * 2, maxRetryInterval);
    // One timer is kept; after the first failure it is only rearmed.
    if (retryEvent_)
        api->time_restart(retryEvent_, &when);
    else
        retryEvent_ = api->time_new(api, &when, &PulseConnection::onRetry, this);
}

void PulseConnection::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    // A null time disarms the timer, so it does not fire again until scheduleRetry rearms it.
    api->time_restart(event, nullptr); // disarm until the next failure
    // Releasing the failed context here means it is not released from inside that context's own
    // state callback.
    self->dropContext();
    self->connect();
}

void PulseConnection::onState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    // Callbacks from a context that has already been replaced are ignored.
    if (context != self->context_) return;
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // READY only starts the listing; connected stays false until every listing reply has
            // ended.
            self->startListing();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // Empty the world now; the context itself is released from the retry
            // timer, outside its own callback.
            bool wasConnected = false;
            {
                std::lock_guard lock(self->mutex_);
                wasConnected = self->mirror_.world().connected;
                self->mirror_.clear();
            }
            // Losing a server we had is always told; the tries after it only
            // when the first of them fails.
            if (wasConnected) self->failureLogged_ = false;
            self->logTryFailure(wasConnected ? "lost the sound server" : "cannot reach the sound server",
                                pa_context_errno(context));
            // Listing replies still outstanding from this context no longer count.
            self->pendingLists_ = 0;
            if (wasConnected) self->notify(Event{EventKind::lost});
            // Counts the failure and arms the retry timer.
            self->tryFailed();
            break;
        }
        default:
            break;
    }
}

void PulseConnection::startListing() {
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* c, pa_subscription_event_type_t t, uint32_t i, void* u) { onSubscription(c, t, i, u); }, this);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                    PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_CLIENT);
    // Subscribing first means nothing that changes during the listing is
    // missed; a change may then be applied twice, which is harmless.
    std::vector<pa_operation*> ops{
        pa_context_subscribe(context_, mask, nullptr, nullptr),
        pa_context_get_server_info(context_, &PulseConnection::onServerInfo, this),
        pa_context_get_source_info_list(context_, &onInfo<Facility::source, listing, pa_source_info>, this),
        pa_context_get_sink_info_list(context_, &onInfo<Facility::sink, listing, pa_sink_info>, this),
        pa_context_get_source_output_info_list(context_,
                                               &onInfo<Facility::sourceOutput, listing, pa_source_output_info>, this),
        pa_context_get_sink_input_info_list(context_, &onInfo<Facility::sinkInput, listing, pa_sink_input_info>, this),
        pa_context_get_client_info_list(context_, &onInfo<Facility::client, listing, pa_client_info>, this),
    };
    // Six replies must end before listed runs: the server info and the five object lists. The
    // subscribe operation has no callback and is not counted.
    pendingLists_ = 6;
    bool failed = false;
    // Operations are released at once, and their callbacks still follow. A null operation marks
    // the listing as refused.
    for (pa_operation* op : ops) {
        if (op)
            pa_operation_unref(op);
        else
            failed = true;
    }
    if (failed) logTryFailure("the server refused to list its objects", pa_context_errno(context_));
    {
        // The five object lists end like any query (the server info is not about objects).
        std::lock_guard lock(mutex_);
        for (int i = 0; i < 5; ++i) mirror_.asked();
    }
    // Disconnecting ends the context, and onState then empties the mirror, resets pendingLists_
    // and schedules a retry.
    if (failed) pa_context_disconnect(context_); // the state callback takes it from here
}

void PulseConnection::listed() {
    // Counts down only while a listing is pending. At zero it returns without effect, so later
    // server info replies change nothing here. With six replies, the last one takes the count from
    // 1 to 0 and falls through.
    if (pendingLists_ <= 0 || --pendingLists_ > 0) return;
    // A full listing resets the backoff for the next loss.
    retryDelay_ = retryInterval;
    if (failureLogged_) pulseLog().info("connected to the sound server again");
    failureLogged_ = false;
    {
        std::lock_guard lock(mutex_);
        mirror_.world().connected = true;
    }
    connectedChanged_.notify_all();
    notify(Event{EventKind::ready});
}

void PulseConnection::onSubscription(pa_context* context, int type, uint32_t index, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (context != self->context_) return;
    // type carries the facility and the event kind in separate bit fields, which are masked apart
    // here.
    int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    Facility f;
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SERVER:
            f = Facility::server;
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            f = Facility::source;
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            f = Facility::sink;
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            f = Facility::sourceOutput;
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            f = Facility::sinkInput;
            break;
        case PA_SUBSCRIPTION_EVENT_CLIENT:
            f = Facility::client;
            break;
        default:
            // Facilities outside the subscribed set are ignored.
            return;
    }
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        // A removal needs no query: the mirror drops the object by facility and index.
        self->erase(f, index);
        return;
    }
    // New and change events both re-read the single object from the server.
    pa_operation* op = nullptr;
    switch (f) {
        case Facility::server:
            op = pa_context_get_server_info(context, &PulseConnection::onServerInfo, self);
            break;
        case Facility::source:
            op = pa_context_get_source_info_by_index(context, index, &onInfo<Facility::source, event, pa_source_info>,
                                                     self);
            break;
        case Facility::sink:
            op = pa_context_get_sink_info_by_index(context, index, &onInfo<Facility::sink, event, pa_sink_info>, self);
            break;
        case Facility::sourceOutput:
            op = pa_context_get_source_output_info(context, index,
                                                   &onInfo<Facility::sourceOutput, event, pa_source_output_info>, self);
            break;
        case Facility::sinkInput:
            op = pa_context_get_sink_input_info(context, index, &onInfo<Facility::sinkInput, event, pa_sink_input_info>,
                                                self);
            break;
        case Facility::client:
            op = pa_context_get_client_info(context, index, &onInfo<Facility::client, event, pa_client_info>, self);
            break;
    }
    if (!op) {
        // The mirror keeps its earlier state of the object until a later event describes it.
        logFailure("the server refused to describe a changed object", pa_context_errno(context));
        return;
    }
    pa_operation_unref(op);
    // Object queries are paired with the ended call in onInfo's event mode. Server info goes to
    // onServerInfo, which never calls ended, so it is not counted.
    if (f != Facility::server) {
        std::lock_guard lock(self->mutex_);
        self->mirror_.asked();
    }
}

template <PulseConnection::Facility F, int M, class Info>
void PulseConnection::onInfo(pa_context* context, const Info* info, int eol, void* userdata) {
    PulseConnection* self = nullptr;
    Waiter* waiter = nullptr;
    if constexpr (M == waiting) {
        // In waiting mode userdata is a Waiter, whose self field leads to the connection.
        waiter = static_cast<Waiter*>(userdata);
        self = waiter->self;
    } else {
        self = static_cast<PulseConnection*>(userdata);
    }
    // Replies from a replaced context are dropped; in waiting mode the waiter is then left
    // unfinished, and attempt's wait runs out.
    if (context != self->context_) return;
    // Each object comes in its own call with eol 0. The last call has eol 1 and no info, or a
    // negative eol on error.
    if (eol == 0 && info) {
        self->apply(*info);
        return;
    }
    // End of the list, or an error. An object that changed and is gone before
    // it is described is an ordinary race; any other error is the server's.
    if constexpr (M != waiting) {
        const int error = eol < 0 ? pa_context_errno(context) : 0;
        if (error != 0 && (M == listing || error != PA_ERR_NOENTITY))
            logFailure(M == listing ? "listing the server's objects failed" : "describing a changed object failed",
                       error);
    }
    if constexpr (M != waiting) {
        std::lock_guard lock(self->mutex_);
        // Matches the asked made in startListing or onSubscription.
        self->mirror_.ended();
    }
    if constexpr (M == listing) self->listed();
    // eol > 0 only on a normal end. A by-name query for a missing source ends with a negative eol,
    // so attempt reads the context's errno.
    if constexpr (M == waiting) waiter->finish(eol > 0);
}

template <class Info>
void PulseConnection::apply(const Info& info) {
    std::optional<Event> event;
    {
        std::lock_guard lock(mutex_);
        event = mirror_.apply(info);
    }
    // The mirror decides whether the change deserves an event. notify runs after mutex_ is
    // released, so observers can call read without locking the non-recursive std::mutex twice.
    if (event) notify(*event);
}

void PulseConnection::erase(Facility facility, uint32_t index) {
    std::optional<Event> event;
    {
        std::lock_guard lock(mutex_);
        event = mirror_.erase(facility, index);
    }
    if (event) notify(*event);
}

void PulseConnection::applyServer(const pa_server_info& info) {
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
        PulseWorld& world = mirror_.world();
        std::string source = text(info.default_source_name), sink = text(info.default_sink_name);
        // Unchanged defaults return early without an event, so the repeated server-info reads in
        // setDefaultSource stay quiet.
        if (source == world.defaultSourceName && sink == world.defaultSinkName) return;
        world.defaultSourceName = source;
        world.defaultSinkName = sink;
        // During the first listing connected is still false, so no changed event comes before
        // ready.
        announce = world.connected;
    }
    if (announce) notify(Event{EventKind::changed, Facility::server});
}

void PulseConnection::onServerInfo(pa_context* context, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (context != self->context_) return;
    if (info)
        self->applyServer(*info);
    else
        logFailure("the server did not describe itself", pa_context_errno(context));
    // The server info is part of the first listing; afterwards `listed` is a
    // no-op.
    self->listed();
}

void PulseConnection::onServerInfoWait(pa_context* context, const pa_server_info* info, void* userdata) {
    auto* waiter = static_cast<Waiter*>(userdata);
    // A reply from a replaced context still finishes the waiter but leaves the mirror alone.
    if (context == waiter->self->context_ && info) waiter->self->applyServer(*info);
    waiter->finish(info != nullptr);
}

void PulseConnection::notify(const Event& e) {
    // Observers are called in token order, which is the order in which they were added.
    for (auto& [token, observer] : observers_) observer(e);
}

int PulseConnection::await(std::string_view what, const std::function<pa_operation*(pa_context*, Waiter*)>& start) {
    const int error = attempt(start);
    if (error) logFailure(what, error);
    return error;
}

int PulseConnection::attempt(const std::function<pa_operation*(pa_context*, Waiter*)>& start) {
    // From the loop's own thread the answer could never arrive.
    if (inLoopThread()) return PA_ERR_BADSTATE;
    // Writes made during a reconnect wait up to writeTimeout_ for the connection instead of
    // failing at once.
    if (!waitUntilConnected(writeTimeout_)) return PA_ERR_CONNECTIONTERMINATED;
    Waiter waiter;
    waiter.self = this;
    pa_threaded_mainloop_lock(mainloop_);
    // Checked again under the loop lock, because the connection may have dropped since the wait
    // above.
    pa_context* context = readyContext();
    if (!context) {
        pa_threaded_mainloop_unlock(mainloop_);
        return PA_ERR_CONNECTIONTERMINATED;
    }
    pa_operation* op = start(context, &waiter);
    if (!op) {
        int error = pa_context_errno(context);
        pa_threaded_mainloop_unlock(mainloop_);
        // An operation that failed to start with errno 0 still reports an error.
        return error ? error : PA_ERR_UNKNOWN;
    }
    // The loop lock is released while waiting, so the loop thread can run the callback.
    pa_threaded_mainloop_unlock(mainloop_);
    waiter.wait(writeTimeout_);
    pa_threaded_mainloop_lock(mainloop_);
    // After the cancel the callback can no longer run, so the waiter on this
    // stack frame may go.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    int error = 0;
    // Not done: PA_ERR_TIMEOUT if the context is still ready, otherwise the connection ended. Done
    // but not ok: the context's errno, or PA_ERR_UNKNOWN if that is 0. Counting the wait for a
    // connection, one call can take up to twice writeTimeout_.
    if (!waiter.done)
        error = readyContext() ? PA_ERR_TIMEOUT : PA_ERR_CONNECTIONTERMINATED;
    else if (!waiter.ok)
        error = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED;
    if (waiter.done && !waiter.ok && error == 0) error = PA_ERR_UNKNOWN;
    pa_threaded_mainloop_unlock(mainloop_);
    return error;
}

int PulseConnection::setDefaultSource(const std::string& name) {
    int error = await("setting the default input failed", [&](pa_context* c, Waiter* w) {
        return pa_context_set_default_source(c, name.c_str(), &Waiter::onSuccess, w);
    });
    if (error) return error;
    // PulseAudio changes the default at once; PipeWire's pulse server hands the
    // choice to its session manager, which makes it the default a moment
    // later. Either way the caller gets the new default already mirrored.
    const auto deadline = std::chrono::steady_clock::now() + writeTimeout_;
    // Each round re-reads the server info through onServerInfoWait, which updates the mirror, then
    // compares the mirrored default with name. With a 2000 ms timeout that is at most about 200
    // rounds of 10 ms before PA_ERR_TIMEOUT.
    for (;;) {
        error = await("reading the default input back failed",
                      [](pa_context* c, Waiter* w) { return pa_context_get_server_info(c, &onServerInfoWait, w); });
        if (error) return error;
        if (read([&](const PulseWorld& w) { return w.defaultSourceName == name; })) return 0;
        if (std::chrono::steady_clock::now() >= deadline) return PA_ERR_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int PulseConnection::setSourceMute(const std::string& name, bool muted) {
    int error = await("muting or unmuting an input failed", [&](pa_context* c, Waiter* w) {
        return pa_context_set_source_mute_by_name(c, name.c_str(), muted, &Waiter::onSuccess, w);
    });
    if (error) return error;
    // Reading the source back in waiting mode applies its new state to the mirror before
    // returning.
    return await("reading an input back failed", [&](pa_context* c, Waiter* w) {
        return pa_context_get_source_info_by_name(c, name.c_str(), &onInfo<Facility::source, waiting, pa_source_info>,
                                                  w);
    });
}

int PulseConnection::setSourceVolume(const std::string& name, const std::vector<uint32_t>& volume) {
    // Zero channels, or more than PA_CHANNELS_MAX, is rejected before anything is sent.
    if (volume.empty() || volume.size() > PA_CHANNELS_MAX) return PA_ERR_INVALID;
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<uint8_t>(volume.size());
    for (size_t i = 0; i < volume.size(); ++i) cv.values[i] = volume[i];
    // pa_cvolume_valid rejects any channel value above PA_VOLUME_MAX.
    if (!pa_cvolume_valid(&cv)) return PA_ERR_INVALID;
    int error = await("setting an input's volume failed", [&](pa_context* c, Waiter* w) {
        // cv is captured by reference; it lives on this frame while await blocks.
        return pa_context_set_source_volume_by_name(c, name.c_str(), &cv, &Waiter::onSuccess, w);
    });
    if (error) return error;
    return await("reading an input back failed", [&](pa_context* c, Waiter* w) {
        return pa_context_get_source_info_by_name(c, name.c_str(), &onInfo<Facility::source, waiting, pa_source_info>,
                                                  w);
    });
}

} // namespace talvane::hal
