#pragma once

#include "platform/log/Logger.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane::hal {

// The sound-server layer's own category of the log. Whatever the server
// refuses (an operation it never started or answered with a failure, a write
// it did not take, a stream it ended) is told there, never dropped silently.
const Logger& pulseLog();

// "<what>: <the server's text for error>" as an error line.
void logFailure(std::string_view what, int error);

// A failure that may repeat at audio rate, once per fragment of a stream: the
// first is logged, the ones after it are only counted, and when the call
// works again one line tells how many more there were. Used from one thread
// (the main loop's), like the stream it watches.
class RepeatedFailure {
public:
    explicit RepeatedFailure(std::string what) : what_(std::move(what)) {}

    void failed(int error);
    void succeeded();

private:
    std::string what_;
    bool failing_ = false;
    std::uint64_t repeats_ = 0;
};

} // namespace talvane::hal
