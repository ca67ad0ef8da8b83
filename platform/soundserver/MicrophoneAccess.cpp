/*
 * Forwards microphone authorization queries and requests to whichever backend hal::hardware()
 * returns at the moment of each call, and keeps no state of its own.
 */
#include "platform/soundserver/MicrophoneAccess.hpp"

#include "platform/soundserver/AudioHardware.hpp"

namespace talvane::MicrophoneAccess {

AuthorizationStatus status() { return hal::hardware()->microphoneAuthorization(); }

void request(std::function<void(bool granted)> completion) {
    hal::hardware()->requestMicrophoneAccess(std::move(completion));
}

} // namespace talvane::MicrophoneAccess
