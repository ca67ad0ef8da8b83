/*
 * Records 32-bit float audio from a named source, or from a single playback stream when the
 * options name a sink input to monitor, and passes each fragment to a sink function on the loop
 * thread. start takes the threaded mainloop lock to create and connect the stream, then waits
 * outside it until onState reports ready, failed or terminated, or until startTimeout passes.
 * onRead drains everything readable on each call. release, reached through stop or after a failed
 * start, clears the callbacks and drops the stream under the loop lock. running reports whether
 * the last state seen is ready.
 */
#include "platform/hal/pulse/PulseRecordStream.hpp"

#include "platform/identity/Identity.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <unistd.h>

namespace talvane::hal {

PulseRecordStream::PulseRecordStream(PulseConnection& connection, Options options, Sink sink)
    : connection_(connection), options_(std::move(options)), sink_(std::move(sink)) {
    // Example: a channel count of 0 becomes 1, and a count above maxChannels becomes maxChannels,
    // so onRead never divides by a zero frame size.
    options_.channels = std::clamp<uint32_t>(options_.channels, 1, maxChannels);
}

PulseRecordStream::~PulseRecordStream() { stop(); }

// Takes mutex_ because onState writes state_ from the loop thread.
bool PulseRecordStream::running() const {
    std::lock_guard lock(mutex_);
    return state_ == PA_STREAM_READY;
}

void PulseRecordStream::release() {
    // With no stream this does nothing, so stop may run again, including from the destructor.
    if (!stream_) return;
    // With the callbacks cleared under the loop's lock, no fragment reaches
    // the sink after this returns.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    std::lock_guard lock(mutex_);
    state_ = PA_STREAM_UNCONNECTED;
}

int PulseRecordStream::start() {
    if (connection_.inLoopThread()) return PA_ERR_BADSTATE;
    pa_threaded_mainloop* loop = connection_.mainloop();
    pa_threaded_mainloop_lock(loop);
    // A repeated start succeeds if the existing stream is ready and is refused otherwise.
    if (stream_) {
        pa_threaded_mainloop_unlock(loop);
        return running() ? 0 : PA_ERR_BADSTATE;
    }
    pa_context* context = connection_.readyContext();
    if (!context) {
        pa_threaded_mainloop_unlock(loop);
        return PA_ERR_CONNECTIONTERMINATED;
    }
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, options_.rate, static_cast<uint8_t>(options_.channels)};
    pa_channel_map map;
    // pa_channel_map_init_auto fails for a channel count it has no default layout for, which
    // returns PA_ERR_INVALID.
    if (!pa_sample_spec_valid(&sampleSpec) ||
        !pa_channel_map_init_auto(&map, options_.channels, PA_CHANNEL_MAP_DEFAULT)) {
        pa_threaded_mainloop_unlock(loop);
        return PA_ERR_INVALID;
    }
    // Our own streams say whose they are, so the program never takes itself
    // for a call application.
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, std::string(programName).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, std::string(bundleIdentifier).c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_ID, std::to_string(getpid()).c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    // The stream name tells the far-end tap apart from the plain input.
    const std::string name = std::string(programName) + (options_.monitorSinkInput ? " far end" : " input");
    stream_ = pa_stream_new_with_proplist(context, name.c_str(), &sampleSpec, &map, props);
    pa_proplist_free(props);
    if (!stream_) {
        int error = pa_context_errno(context);
        pa_threaded_mainloop_unlock(loop);
        return error ? error : PA_ERR_UNKNOWN;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = PA_STREAM_CREATING;
    }
    pa_stream_set_state_callback(stream_, &PulseRecordStream::onState, this);
    pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);
    int error = 0;
    // The monitored sink input is set before connecting. Its error is kept and skips the connect.
    if (options_.monitorSinkInput && pa_stream_set_monitor_stream(stream_, *options_.monitorSinkInput) < 0)
        error = pa_context_errno(context);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // Only fragsize is chosen, so the server delivers fragments of about the fragment duration.
    // Example: a 10 ms fragment at 48000 Hz stereo float would be 480 frames, which is 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(
        pa_usec_to_bytes(std::chrono::duration_cast<std::chrono::microseconds>(fragment).count(), &sampleSpec));
    // With PA_STREAM_DONT_MOVE, the stream fails instead of moving elsewhere if its source goes
    // away.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (!error && pa_stream_connect_record(stream_, options_.source.c_str(), &attr, flags) < 0)
        error = pa_context_errno(context);
    if (error) {
        release();
        pa_threaded_mainloop_unlock(loop);
        return error;
    }
    pa_threaded_mainloop_unlock(loop);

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
    // A failed stream reports the context's error. A timeout, or a stream that terminated, gives
    // PA_ERR_TIMEOUT.
    error = state == PA_STREAM_FAILED && connection_.readyContext() ? pa_context_errno(connection_.readyContext())
                                                                    : PA_ERR_TIMEOUT;
    release();
    pa_threaded_mainloop_unlock(loop);
    return error ? error : PA_ERR_UNKNOWN;
}

void PulseRecordStream::stop() {
    if (connection_.inLoopThread()) {
        release();
        return;
    }
    pa_threaded_mainloop* loop = connection_.mainloop();
    pa_threaded_mainloop_lock(loop);
    release();
    pa_threaded_mainloop_unlock(loop);
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    std::lock_guard lock(self->mutex_);
    self->state_ = pa_stream_get_state(stream);
    self->settled_.notify_all();
}

// Ignores the byte count it is given and loops while anything is readable, peeking one fragment at
// a time. A hole gives null data with a size: nothing reaches the sink, but the hole is still
// dropped. Frames are bytes / frameBytes. Example: 3840 bytes at 2 channels is 480 frames.
void PulseRecordStream::onRead(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const size_t frameBytes = sizeof(float) * self->options_.channels;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // A zero size means nothing is queued, and no drop may follow it.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        if (data) self->sink_(static_cast<const float*>(data), bytes / frameBytes, self->options_.channels);
        pa_stream_drop(stream);
    }
}

} // namespace talvane::hal
