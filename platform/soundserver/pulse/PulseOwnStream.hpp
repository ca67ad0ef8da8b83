#pragma once

#include "platform/soundserver/pulse/PulseConnection.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

struct pa_context;
struct pa_sample_spec;
struct pa_stream;

namespace talvane::hal {

// What the program's own record and playback streams share. The stream says
// whose it is (so the program never takes itself for a call application), its
// state is followed, starting waits until the server runs it or gives up, and
// stopping clears every callback under the main loop's lock, so none reaches
// the owner after stop returns.
class PulseOwnStream {
public:
    // Runs with the main loop locked on the new stream, whose state is already
    // followed: installs the data callback and connects. 0, or a libpulse error.
    using Connect = std::function<int(pa_stream* stream, pa_context* context)>;
    // Runs with the main loop locked just before the stream goes away.
    using Releasing = std::function<void()>;

    static constexpr std::chrono::milliseconds startTimeout{2000};

    explicit PulseOwnStream(PulseConnection& connection, Releasing releasing = {});
    ~PulseOwnStream();
    PulseOwnStream(const PulseOwnStream&) = delete;
    PulseOwnStream& operator=(const PulseOwnStream&) = delete;

    // A stream named after the program and `kind`, of the given format on the
    // default channel map. 0 once the server runs it, else a libpulse error
    // code; a stream that exists already is a bad state.
    int start(std::string_view kind, const pa_sample_spec& format, const Connect& connect);
    void stop();
    bool running() const;

    // The context's error, or an unknown error when the context names none.
    static int failure(pa_context* context);

private:
    static void onState(pa_stream* stream, void* userdata);
    void release(); // with the main loop locked

    PulseConnection& connection_;
    Releasing releasing_;
    pa_stream* stream_ = nullptr; // under the main loop's lock
    std::string name_;            // under the main loop's lock
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    int state_ = 0; // pa_stream_state_t of the latest change
};

} // namespace talvane::hal
