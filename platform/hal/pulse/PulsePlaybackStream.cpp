/*
 * Plays mono 32-bit float audio at a given rate through the sound server, pulling samples from the
 * caller's function as the server asks for them and calling a finished function once the last of
 * them has been played. start and stop run on caller threads and take the threaded mainloop's
 * lock. onState, onWrite and onDrained run on the loop thread. start blocks on a condition
 * variable until onState reports ready, failed or terminated, or until startTimeout passes.
 * release tears down the drain operation and the stream and must run under the loop lock, which
 * stop arranges from either thread.
 */
#include "platform/hal/pulse/PulsePlaybackStream.hpp"

#include "platform/identity/Identity.hpp"

#include <pulse/pulseaudio.h>

#include <unistd.h>

namespace talvane::hal {

PulsePlaybackStream::PulsePlaybackStream(PulseConnection& connection, uint32_t rate, Pull pull, Finished finished)
    : connection_(connection), rate_(rate), pull_(std::move(pull)), finished_(std::move(finished)) {}

// Stopping here clears the callbacks under the loop lock, so the loop thread does not reach this
// object through them afterwards.
PulsePlaybackStream::~PulsePlaybackStream() { stop(); }

std::string PulsePlaybackStream::describe(int error) { return pa_strerror(error); }

// A pending drain is cancelled first, so onDrained, and with it finished_, does not run after
// release. The callbacks are cleared before disconnecting, so the state change the disconnect
// causes does not reach onState.
void PulsePlaybackStream::release() {
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    // state_ is also read by the thread waiting in start, hence the mutex.
    std::lock_guard lock(mutex_);
    state_ = PA_STREAM_UNCONNECTED;
}

int PulsePlaybackStream::start() {
    // On the loop thread this would wait for callbacks that only that thread can deliver, so it is
    // refused.
    if (connection_.inLoopThread()) return PA_ERR_BADSTATE;
    pa_threaded_mainloop* loop = connection_.mainloop();
    pa_threaded_mainloop_lock(loop);
    pa_context* context = connection_.readyContext();
    // A second start while a stream exists is refused. A context that is not ready gives
    // connection-terminated.
    if (stream_ || !context) {
        pa_threaded_mainloop_unlock(loop);
        return stream_ ? PA_ERR_BADSTATE : PA_ERR_CONNECTIONTERMINATED;
    }
    // An invalid rate, such as 0, fails pa_sample_spec_valid and returns PA_ERR_INVALID.
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, rate_, 1};
    pa_channel_map map;
    if (!pa_sample_spec_valid(&sampleSpec) || !pa_channel_map_init_mono(&map)) {
        pa_threaded_mainloop_unlock(loop);
        return PA_ERR_INVALID;
    }
    // Like our record streams, this one says whose it is, so the program never
    // takes its own playback for a call application's.
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, std::string(programName).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, std::string(bundleIdentifier).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_ID, std::to_string(getpid()).c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(context, (std::string(programName) + " playback").c_str(), &sampleSpec, &map,
                                          props);
    pa_proplist_free(props);
    if (!stream_) {
        int error = pa_context_errno(context);
        pa_threaded_mainloop_unlock(loop);
        return error ? error : PA_ERR_UNKNOWN;
    }
    // Reset so a new stream pulls again after an earlier one reached its end.
    ended_ = false;
    {
        std::lock_guard lock(mutex_);
        state_ = PA_STREAM_CREATING;
    }
    pa_stream_set_state_callback(stream_, &PulsePlaybackStream::onState, this);
    pa_stream_set_write_callback(stream_, &PulsePlaybackStream::onWrite, this);
    pa_buffer_attr attr;
    // -1 leaves those sizes to the server, and only the target length is chosen. Example: at 48000
    // Hz mono float, 100 ms is 4800 samples, which is 19200 bytes.
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &sampleSpec));
    // On failure release runs while the lock is still held, as it requires.
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        int error = pa_context_errno(context);
        release();
        pa_threaded_mainloop_unlock(loop);
        return error ? error : PA_ERR_UNKNOWN;
    }
    pa_threaded_mainloop_unlock(loop);

    int state = 0;
    {
        std::unique_lock lock(mutex_);
        // The wait runs without the loop lock, so the loop thread can take mutex_ in onState and
        // wake it.
        settled_.wait_for(lock, startTimeout, [&] {
            return state_ == PA_STREAM_READY || state_ == PA_STREAM_FAILED || state_ == PA_STREAM_TERMINATED;
        });
        state = state_;
    }
    if (state == PA_STREAM_READY) return 0;
    // A failed stream reports the context's error. A timeout, or a stream that terminated, gives
    // PA_ERR_TIMEOUT.
    pa_threaded_mainloop_lock(loop);
    int error = state == PA_STREAM_FAILED && connection_.readyContext() ? pa_context_errno(connection_.readyContext())
                                                                        : PA_ERR_TIMEOUT;
    release();
    pa_threaded_mainloop_unlock(loop);
    return error ? error : PA_ERR_UNKNOWN;
}

void PulsePlaybackStream::stop() {
    // Inside a loop callback the loop already holds its lock, so release runs directly.
    if (connection_.inLoopThread()) {
        release();
        return;
    }
    pa_threaded_mainloop* loop = connection_.mainloop();
    pa_threaded_mainloop_lock(loop);
    release();
    pa_threaded_mainloop_unlock(loop);
}

// Publishes each state change under mutex_ and wakes the wait in start.
void PulsePlaybackStream::onState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    std::lock_guard lock(self->mutex_);
    self->state_ = pa_stream_get_state(stream);
    self->settled_.notify_all();
}

// Fills the requested bytes in whole samples. Each pass asks the server for a buffer, lets pull_
// fill up to room/4 samples and writes what it got. Example: with bytes 19200 and room 8192, want
// is 2048. If pull_ returns 2048, 8192 bytes are written and 11008 remain for the next pass.
void PulsePlaybackStream::onWrite(pa_stream* stream, std::size_t bytes, void* userdata) {
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    while (!self->ended_ && bytes >= sizeof(float)) {
        void* data = nullptr;
        std::size_t room = bytes;
        // A failed begin_write, or a buffer too small for one sample, ends this callback, and the
        // server asks again later.
        if (pa_stream_begin_write(stream, &data, &room) < 0 || !data || room < sizeof(float)) return;
        const std::size_t want = room / sizeof(float);
        // A count from pull_ above what it had room for is clamped to want.
        const std::size_t got = std::min(self->pull_(static_cast<float*>(data), want), want);
        if (got > 0) {
            pa_stream_write(stream, data, got * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        } else {
            // When nothing is pulled, the buffer from begin_write is given back unused.
            pa_stream_cancel_write(stream);
        }
        // Counts the whole buffer offered, not only what was written, and never drops below zero.
        bytes -= std::min(bytes, want * sizeof(float));
        if (got < want) {
            // The end of the audio: let the server play what it holds, even
            // when that is less than it waits for before starting.
            self->ended_ = true;
            // ended_ stops further pulls in this and later callbacks. The drain operation is kept
            // so release can cancel it.
            self->drain_ = pa_stream_drain(stream, &PulsePlaybackStream::onDrained, self);
        }
    }
}

// drain_ is dropped before finished_ runs, so a stop called from finished_ finds no drain left to
// cancel.
void PulsePlaybackStream::onDrained(pa_stream*, int, void* userdata) {
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    if (self->drain_) {
        pa_operation_unref(self->drain_);
        self->drain_ = nullptr;
    }
    if (self->finished_) self->finished_();
}

} // namespace talvane::hal
