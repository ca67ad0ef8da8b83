/*
 * Opens a connection to the sound server and, once it connects, wraps it in the PulseAudio
 * backend. The connection is given the options' write timeout, and the wait for it to connect uses
 * the connect timeout; if no server answers in time, the result is null and the optional error
 * string says why.
 */
#include "platform/hal/PulseAudioHardware.hpp"

#include "platform/hal/pulse/PulseAudioBackend.hpp"

#include <cmath>

namespace talvane::hal {

namespace {
std::chrono::milliseconds millis(double seconds) {
    // NaN, infinite and negative seconds all become zero. Otherwise the value is rounded to whole
    // milliseconds; for example, 0.0026 s gives 3 ms.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}
} // namespace

std::shared_ptr<AudioHardware> makePulseAudioHardware(const PulseAudioOptions& options, std::string* error) {
    auto connection =
        std::make_unique<PulseConnection>(options.server, options.applicationName, millis(options.writeTimeoutSeconds));
    if (!connection->waitUntilConnected(millis(options.connectTimeoutSeconds))) {
        if (error)
            *error = "no sound server answered" + (options.server ? " at " + *options.server : std::string{}) +
                     " (is PulseAudio or PipeWire running?)";
        return nullptr;
    }
    return std::make_shared<PulseAudioBackend>(std::move(connection));
}

} // namespace talvane::hal
