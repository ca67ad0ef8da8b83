/*
 * Forwards the microphone permission query and request to the object hal::hardware() returns,
 * moving the completion along.
 */
#include "platform/avfoundation/MicrophoneAccess.hpp"

#include "platform/hal/AudioHardware.hpp"

namespace talvane::MicrophoneAccess {

AuthorizationStatus status() { return hal::hardware()->microphoneAuthorization(); }

void request(std::function<void(bool granted)> completion) {
    hal::hardware()->requestMicrophoneAccess(std::move(completion));
}

} // namespace talvane::MicrophoneAccess
