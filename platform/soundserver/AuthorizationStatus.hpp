#pragma once

namespace talvane {

// Whether the program may use the microphone. Linux has no per-application
// microphone permission, so the sound-server backend always answers
// authorized; the in-memory backend can be told otherwise for tests.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

} // namespace talvane
