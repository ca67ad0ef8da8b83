/*
 * Writes sound-server failures to one log category with the server's error text. RepeatedFailure
 * logs only the first failure of a run and, once the call works again, one line with the count of
 * further failures.
 */
#include "platform/soundserver/pulse/PulseLog.hpp"

#include <pulse/error.h>

namespace talvane::hal {

const Logger& pulseLog() {
    static const Logger log("soundserver");
    return log;
}

void logFailure(std::string_view what, int error) { pulseLog().error(std::string(what) + ": " + pa_strerror(error)); }

void RepeatedFailure::failed(int error) {
    if (failing_) {
        ++repeats_;
        return;
    }
    failing_ = true;
    repeats_ = 0;
    logFailure(what_, error);
}

void RepeatedFailure::succeeded() {
    if (!failing_) return;
    failing_ = false;
    if (repeats_ > 0)
        pulseLog().error(what_ + ": failed " + std::to_string(repeats_) + " more times before it worked again");
}

} // namespace talvane::hal
