/*
 * Builds the PulseAudio backend: opens a connection, waits for it within the connect time-out, and
 * then either wraps the connection in a PulseAudioBackend or gives up.
 */
#include "platform/soundserver/PulseAudioHardware.hpp"

#include "platform/soundserver/pulse/PulseAudioBackend.hpp"

#include <cmath>

namespace talvane::hal {

namespace {
// Negative, NaN or infinite seconds become 0 ms; any other value rounds to the nearest
// millisecond, so 1.5 becomes 1500.
std::chrono::milliseconds millis(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}
} // namespace

std::shared_ptr<AudioHardware> makePulseAudioHardware(const PulseAudioOptions& options, std::string* error) {
    auto connection =
        std::make_unique<PulseConnection>(options.server, options.applicationName, millis(options.writeTimeoutSeconds));
    const auto timeout = millis(options.connectTimeoutSeconds);
    const bool connected =
        options.keepTrying ? connection->waitForFirstAnswer(timeout) : connection->waitUntilConnected(timeout);
    // error is set on every failed wait; only without keepTrying does the call then return
    // nullptr.
    if (!connected) {
        if (error)
            *error = "no sound server answered" + (options.server ? " at " + *options.server : std::string{}) +
                     (options.keepTrying ? "; following it once one starts" : " (is PulseAudio or PipeWire running?)");
        if (!options.keepTrying) return nullptr;
    }
    return std::make_shared<PulseAudioBackend>(std::move(connection));
}

} // namespace talvane::hal
