#pragma once

#include "platform/soundserver/pulse/PulseConnection.hpp"
#include "platform/soundserver/pulse/PulseLog.hpp"
#include "platform/soundserver/pulse/PulseOwnStream.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct pa_operation;
struct pa_stream;

namespace talvane::hal {

// One mono playback stream of 32-bit float frames on the default output,
// fed by pulling: the server asks for room, `pull` fills it. When `pull`
// gives fewer frames than asked the stream drains, and once the server has
// played everything `finished` runs. Both run on the main loop's thread with
// its lock held: they must not block or call back into this stream.
class PulsePlaybackStream {
public:
    // Fills up to `count` frames at `out`; fewer means the audio ends there.
    using Pull = std::function<std::size_t(float* out, std::size_t count)>;
    using Finished = std::function<void()>;

    static constexpr std::chrono::milliseconds startTimeout = PulseOwnStream::startTimeout;

    PulsePlaybackStream(PulseConnection& connection, uint32_t rate, Pull pull, Finished finished);
    ~PulsePlaybackStream();
    PulsePlaybackStream(const PulsePlaybackStream&) = delete;
    PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

    // 0 once the server plays the stream, else a libpulse error code.
    int start();
    // Stops at once; `finished` is not called after this returns.
    void stop();

    static std::string describe(int error);

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onDrained(pa_stream* stream, int success, void* userdata);
    void cancelDrain(); // with the main loop locked

    uint32_t rate_;
    Pull pull_;
    Finished finished_;
    pa_operation* drain_ = nullptr;                                    // under the main loop's lock
    bool ended_ = false;                                               // under the main loop's lock
    RepeatedFailure writeFailure_{"the server refused audio to play"}; // the main loop's thread
    // Last, so that it goes first: no callback reaches the members above once it is gone.
    PulseOwnStream stream_;
};

} // namespace talvane::hal
