/*
 * Owns one pa_stream made on the connection's threaded main loop and carries its state from the
 * loop thread to the caller: onState writes the state under mutex_ and wakes settled_, and start
 * waits on it. stream_ and name_ are only touched with the main loop's lock held, and state_ only
 * under mutex_. start must not run on the loop thread, because the state changes it waits for are
 * delivered there; stop works from either side.
 */
#include "platform/soundserver/pulse/PulseOwnStream.hpp"

#include "platform/identity/Identity.hpp"
#include "platform/soundserver/pulse/PulseLog.hpp"

#include <pulse/pulseaudio.h>

#include <string>
#include <unistd.h>

namespace talvane::hal {

PulseOwnStream::PulseOwnStream(PulseConnection& connection, Releasing releasing)
    : connection_(connection), releasing_(std::move(releasing)) {}

PulseOwnStream::~PulseOwnStream() { stop(); }

int PulseOwnStream::failure(pa_context* context) {
    // A context without an error still yields a nonzero code, since callers take 0 as success.
    const int error = context ? pa_context_errno(context) : 0;
    return error ? error : PA_ERR_UNKNOWN;
}

bool PulseOwnStream::running() const {
    std::lock_guard lock(mutex_);
    return state_ == PA_STREAM_READY;
}

void PulseOwnStream::release() {
    // The owner's hook runs first, even without a stream, so it can cancel its own operations
    // before the stream goes away.
    if (releasing_) releasing_();
    if (!stream_) return;
    // Callbacks are cleared before disconnecting, so the changes that disconnecting causes reach
    // neither onState nor the owner.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    std::lock_guard lock(mutex_);
    // Resetting the state makes running read false at once.
    state_ = PA_STREAM_UNCONNECTED;
}

int PulseOwnStream::start(std::string_view kind, const pa_sample_spec& format, const Connect& connect) {
    // The wait below could not be woken here, because onState runs on this thread.
    if (connection_.inLoopThread()) return PA_ERR_BADSTATE;
    pa_threaded_mainloop* loop = connection_.mainloop();
    pa_threaded_mainloop_lock(loop);
    pa_context* context = connection_.readyContext();
    if (stream_ || !context) {
        pa_threaded_mainloop_unlock(loop);
        // An existing stream is a bad state; a context that is not ready means the connection is
        // gone.
        return stream_ ? PA_ERR_BADSTATE : PA_ERR_CONNECTIONTERMINATED;
    }
    pa_channel_map map;
    if (!pa_sample_spec_valid(&format) || !pa_channel_map_init_auto(&map, format.channels, PA_CHANNEL_MAP_DEFAULT)) {
        pa_threaded_mainloop_unlock(loop);
        return PA_ERR_INVALID;
    }
    // Kept so that onState can name the stream in the log.
    name_ = std::string(programName) + " " + std::string(kind);
    const std::string& name = name_;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, std::string(programName).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, std::string(bundleIdentifier).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_ID, std::to_string(getpid()).c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(context, name.c_str(), &format, &map, props);
    pa_proplist_free(props);
    if (!stream_) {
        const int error = failure(context);
        pa_threaded_mainloop_unlock(loop);
        return error;
    }
    {
        std::lock_guard lock(mutex_);
        // The wait below starts from a state that is not final, whatever an earlier stream left
        // behind.
        state_ = PA_STREAM_CREATING;
    }
    // The state is followed before connecting, so no change made during the connect is missed.
    pa_stream_set_state_callback(stream_, &PulseOwnStream::onState, this);
    if (const int error = connect(stream_, context)) {
        release();
        pa_threaded_mainloop_unlock(loop);
        return error;
    }
    pa_threaded_mainloop_unlock(loop);

    // The wait runs without the loop's lock, so the loop thread can deliver state changes; it ends
    // on ready, failed or terminated, or after startTimeout.
    int state = 0;
    {
        std::unique_lock lock(mutex_);
        settled_.wait_for(lock, startTimeout, [&] {
            return state_ == PA_STREAM_READY || state_ == PA_STREAM_FAILED || state_ == PA_STREAM_TERMINATED;
        });
        state = state_;
    }
    if (state == PA_STREAM_READY) return 0;
    pa_threaded_mainloop_lock(loop);
    pa_context* now = connection_.readyContext();
    // A failure while the connection is still ready reports the context's error; a timeout, a
    // terminated stream, or a failure after the connection is gone reports PA_ERR_TIMEOUT.
    const int error = state == PA_STREAM_FAILED && now ? failure(now) : PA_ERR_TIMEOUT;
    release();
    pa_threaded_mainloop_unlock(loop);
    return error;
}

void PulseOwnStream::stop() {
    // Callbacks on the loop thread already run with the lock held, so release runs directly.
    if (connection_.inLoopThread()) {
        release();
        return;
    }
    pa_threaded_mainloop* loop = connection_.mainloop();
    pa_threaded_mainloop_lock(loop);
    release();
    pa_threaded_mainloop_unlock(loop);
}

void PulseOwnStream::onState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseOwnStream*>(userdata);
    const int state = pa_stream_get_state(stream);
    bool wasRunning = false;
    {
        std::lock_guard lock(self->mutex_);
        // Read before the new state overwrites it: only a stream that was ready when it failed is
        // logged here.
        wasRunning = self->state_ == PA_STREAM_READY;
        self->state_ = state;
        self->settled_.notify_all();
    }
    // A stream that fails while starting is answered by start; one that fails
    // while it runs has nobody to tell but the log. The server ending it
    // because its device or the playback it follows went away is no fault.
    if (!wasRunning || state != PA_STREAM_FAILED) return;
    const int error = failure(pa_stream_get_context(stream));
    if (error == PA_ERR_KILLED)
        pulseLog().info("the server ended the stream \"" + self->name_ + "\": its device or playback went away");
    else
        logFailure("the stream \"" + self->name_ + "\" failed", error);
}

} // namespace talvane::hal
