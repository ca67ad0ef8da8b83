#pragma once

#include <functional>

namespace talvane {

// Whether the program may use the microphone. Linux has no per-application
// microphone permission, so the sound-server backend always answers
// authorized; the in-memory backend can be told otherwise for tests.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

namespace MicrophoneAccess {

AuthorizationStatus status();
// Asks for access; the completion gets the answer on an unspecified thread.
void request(std::function<void(bool granted)> completion);

} // namespace MicrophoneAccess
} // namespace talvane
