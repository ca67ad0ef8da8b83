#pragma once

#include "platform/soundserver/AuthorizationStatus.hpp"

#include <functional>

namespace talvane::MicrophoneAccess {

// What the installed audio backend answers (hal::hardware()).
AuthorizationStatus status();
// Asks for access; the completion gets the answer on an unspecified thread.
void request(std::function<void(bool granted)> completion);

} // namespace talvane::MicrophoneAccess
