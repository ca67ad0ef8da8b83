#include "platform/hal/PulseAudioHardware.hpp"

namespace talvane::hal {

// Placeholder until the libpulse backend lands; that work replaces this file.
std::shared_ptr<AudioHardware> makePulseAudioHardware(const PulseAudioOptions&, std::string* error) {
    if (error) *error = "this build has no PulseAudio backend yet";
    return nullptr;
}

} // namespace talvane::hal
