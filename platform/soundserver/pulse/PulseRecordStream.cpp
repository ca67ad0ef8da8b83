/*
 * Records 32-bit float frames from a PulseAudio source through a PulseOwnStream, which owns the
 * libpulse stream, its start and its stop. start() hands that stream a setup callback. The
 * callback installs onRead, can limit recording to one sink-input, asks for fragments of
 * `fragment` length and connects. From then on onRead passes each fragment to the sink on the main
 * loop's thread and reports the outcome of every read to readFailure_.
 */
#include "platform/soundserver/pulse/PulseRecordStream.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace talvane::hal {

PulseRecordStream::PulseRecordStream(PulseConnection& connection, Options options, Sink sink)
    : options_(std::move(options)),
      sink_(std::move(sink)),
      readFailure_("reading recorded audio from " + options_.source + " failed"),
      stream_(connection) {
    // Clamping here keeps the sample spec and onRead's frame size in agreement: 0 channels becomes
    // 1, and 12 becomes 8.
    options_.channels = std::clamp<uint32_t>(options_.channels, 1, maxChannels);
}

PulseRecordStream::~PulseRecordStream() { stop(); }

bool PulseRecordStream::running() const { return stream_.running(); }

int PulseRecordStream::start() {
    if (stream_.running()) return 0;
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, options_.rate, static_cast<uint8_t>(options_.channels)};
    const char* kind = options_.monitorSinkInput ? "far end" : "input";
    return stream_.start(kind, sampleSpec, [this, &sampleSpec](pa_stream* stream, pa_context* context) {
        // Installed before pa_stream_connect_record below, so the first fragment already finds
        // onRead. libpulse also needs the monitor stream set before the stream connects.
        pa_stream_set_read_callback(stream, &PulseRecordStream::onRead, this);
        if (options_.monitorSinkInput && pa_stream_set_monitor_stream(stream, *options_.monitorSinkInput) < 0)
            return PulseOwnStream::failure(context);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        // Only fragsize is chosen, and -1 leaves every other value to the server. At 48000 Hz
        // mono, 15 ms is 720 frames of 4 bytes, which is 2880 bytes.
        attr.fragsize = static_cast<uint32_t>(
            pa_usec_to_bytes(std::chrono::duration_cast<std::chrono::microseconds>(fragment).count(), &sampleSpec));
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, options_.source.c_str(), &attr, flags) < 0)
            return PulseOwnStream::failure(context);
        return 0;
    });
}

void PulseRecordStream::stop() { stream_.stop(); }

void PulseRecordStream::onRead(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const size_t frameBytes = sizeof(float) * self->options_.channels;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            self->readFailure_.failed(PulseOwnStream::failure(pa_stream_get_context(stream)));
            return;
        }
        // A peek of zero bytes means nothing is buffered and must not be dropped. A hole comes
        // back as a null pointer with a length; it is dropped and never reaches the sink.
        if (bytes == 0) return;
        // For example, 2880 bytes of mono floats is 720 frames.
        if (data) self->sink_(static_cast<const float*>(data), bytes / frameBytes, self->options_.channels);
        if (pa_stream_drop(stream) < 0) {
            self->readFailure_.failed(PulseOwnStream::failure(pa_stream_get_context(stream)));
            return;
        }
        self->readFailure_.succeeded();
    }
}

} // namespace talvane::hal
