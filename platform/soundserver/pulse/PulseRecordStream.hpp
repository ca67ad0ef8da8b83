#pragma once

#include "platform/soundserver/pulse/PulseConnection.hpp"
#include "platform/soundserver/pulse/PulseLog.hpp"
#include "platform/soundserver/pulse/PulseOwnStream.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct pa_stream;

namespace talvane::hal {

// One record stream of 32-bit float frames from a source, or from a single
// playback stream through its sink's monitor (the far end of a call).
//
// The sink runs on the main loop's thread for every fragment that arrives; it
// must only copy the frames somewhere (no allocation, no waiting). Holes in
// the server's buffer are skipped.
class PulseRecordStream {
public:
    using Sink = std::function<void(const float* frames, size_t frameCount, uint32_t channels)>;

    struct Options {
        std::string source; // source name (for a monitor: the sink's monitor source)
        uint32_t rate = 48000;
        uint32_t channels = 1;                    // at most maxChannels
        std::optional<uint32_t> monitorSinkInput; // record only this sink-input
        bool operator==(const Options&) const = default;
    };

    static constexpr uint32_t maxChannels = 8;
    static constexpr std::chrono::milliseconds fragment{15};
    static constexpr std::chrono::milliseconds startTimeout = PulseOwnStream::startTimeout;

    PulseRecordStream(PulseConnection& connection, Options options, Sink sink);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // 0 once the server records into the stream, else a libpulse error code.
    // Starting a running stream does nothing.
    int start();
    void stop();
    bool running() const;
    const Options& options() const { return options_; }

private:
    static void onRead(pa_stream* stream, size_t bytes, void* userdata);

    Options options_;
    Sink sink_;
    RepeatedFailure readFailure_; // the main loop's thread
    // Last, so that it goes first: no fragment reaches the sink once it is gone.
    PulseOwnStream stream_;
};

} // namespace talvane::hal
