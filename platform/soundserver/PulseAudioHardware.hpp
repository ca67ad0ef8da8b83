#pragma once

#include "platform/identity/Identity.hpp"
#include "platform/soundserver/AudioHardware.hpp"

#include <memory>
#include <optional>
#include <string>

namespace talvane::hal {

struct PulseAudioOptions {
    // Shown by the sound server as the client's name.
    std::string applicationName = std::string(programName);
    // A server address as libpulse takes it; none for the user's default server.
    std::optional<std::string> server;
    // How long the first connection and the first full listing may take.
    double connectTimeoutSeconds = 5;
    // How long a write waits for the server before it answers a failure status.
    double writeTimeoutSeconds = 2;
    // With no server there at first, the backend is made all the same and
    // connects by itself once one appears (a login where we start before the
    // sound server); the wait then ends as soon as the first try fails.
    bool keepTrying = false;
};

// The backend over the PulseAudio client library (PulseAudio, or PipeWire's
// pulse server). Returns it once connected and the server mirrored; when no
// server can be reached within the time-out it returns nullptr (or, with
// `keepTrying`, the backend still trying) and, when `error` is given, sets it
// to a sentence saying why. Once made, the backend reconnects by itself
// whenever the server goes away and comes back.
//
// Our own record streams carry application.id = the bundle identifier and
// application.process.id = our pid, so the program never takes itself for a
// call application.
std::shared_ptr<AudioHardware> makePulseAudioHardware(const PulseAudioOptions& options = {},
                                                      std::string* error = nullptr);

} // namespace talvane::hal
