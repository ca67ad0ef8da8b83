/*
 * Plays mono 32-bit float frames at rate_ through PulseOwnStream, which owns the pa_stream and its
 * start and stop. The connect step installs onWrite and connects playback with a 100 ms target
 * buffer. onWrite pulls frames into the server's buffer until `pull` comes up short, then starts a
 * drain, and onDrained then runs `finished`. The releasing hook cancels a pending drain, so once
 * stop returns, onDrained and `finished` do not run.
 */
#include "platform/soundserver/pulse/PulsePlaybackStream.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace talvane::hal {

PulsePlaybackStream::PulsePlaybackStream(PulseConnection& connection, uint32_t rate, Pull pull, Finished finished)
    : rate_(rate),
      pull_(std::move(pull)),
      finished_(std::move(finished)),
      stream_(connection, [this] { cancelDrain(); }) {}

PulsePlaybackStream::~PulsePlaybackStream() { stop(); }

std::string PulsePlaybackStream::describe(int error) { return pa_strerror(error); }

void PulsePlaybackStream::cancelDrain() {
    if (!drain_) return;
    // A cancelled operation's callback is not called, so onDrained cannot run after this.
    pa_operation_cancel(drain_);
    pa_operation_unref(drain_);
    drain_ = nullptr;
}

int PulsePlaybackStream::start() {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, rate_, 1};
    // Capturing sampleSpec by reference is sound because `connect` runs inside start, before it
    // returns.
    return stream_.start("playback", sampleSpec, [this, &sampleSpec](pa_stream* stream, pa_context* context) {
        // Reset so that a stream started again writes again.
        ended_ = false;
        pa_stream_set_write_callback(stream, &PulsePlaybackStream::onWrite, this);
        pa_buffer_attr attr;
        // -1 leaves these fields to the server's defaults.
        attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
        // At 48000 Hz mono float, 100 ms is 4800 frames, or 19200 bytes; PA_STREAM_ADJUST_LATENCY
        // asks the server to fit its latency to this.
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &sampleSpec));
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            return PulseOwnStream::failure(context);
        return 0;
    });
}

void PulsePlaybackStream::stop() { stream_.stop(); }

void PulsePlaybackStream::onWrite(pa_stream* stream, std::size_t bytes, void* userdata) {
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    // Loops because begin_write may give less room than was asked for.
    while (!self->ended_ && bytes >= sizeof(float)) {
        void* data = nullptr;
        std::size_t room = bytes;
        if (pa_stream_begin_write(stream, &data, &room) < 0) {
            self->writeFailure_.failed(PulseOwnStream::failure(pa_stream_get_context(stream)));
            return;
        }
        if (!data || room < sizeof(float)) return;
        // Whole frames only: 1002 bytes of room give 250 frames, and the 2 extra bytes go unused.
        const std::size_t want = room / sizeof(float);
        // Clamped so that a `pull` claiming more than it was given never writes past the buffer.
        const std::size_t got = std::min(self->pull_(static_cast<float*>(data), want), want);
        const int written = got > 0 ? pa_stream_write(stream, data, got * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE)
                                    : pa_stream_cancel_write(stream);
        if (written < 0)
            self->writeFailure_.failed(PulseOwnStream::failure(pa_stream_get_context(stream)));
        else
            self->writeFailure_.succeeded();
        // Counts the room that was offered, not what was written, so a short pull still moves the
        // loop on.
        bytes -= std::min(bytes, want * sizeof(float));
        if (got < want) {
            // The end of the audio: let the server play what it holds, even
            // when that is less than it waits for before starting.
            self->ended_ = true;
            self->drain_ = pa_stream_drain(stream, &PulsePlaybackStream::onDrained, self);
            if (!self->drain_)
                logFailure("the server refused to play out the end of the audio",
                           PulseOwnStream::failure(pa_stream_get_context(stream)));
        }
    }
}

void PulsePlaybackStream::onDrained(pa_stream* stream, int success, void* userdata) {
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    if (!success)
        logFailure("playing out the end of the audio failed", PulseOwnStream::failure(pa_stream_get_context(stream)));
    // The reference is dropped before `finished`, so a later cancelDrain finds nothing to cancel.
    if (self->drain_) {
        pa_operation_unref(self->drain_);
        self->drain_ = nullptr;
    }
    // `finished` runs even when the drain failed, so the owner always hears that playback ended.
    if (self->finished_) self->finished_();
}

} // namespace talvane::hal
