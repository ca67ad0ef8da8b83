#pragma once

#include <string_view>

namespace talvane {

// The program's identity towards the system. The bundle identifier is the log
// ident, the prefix of queue labels and of private device UIDs, and the
// application id its own audio streams carry, so that it can recognise and
// leave out its own processes and devices. The program name is what the sound
// server shows for those streams.
inline constexpr std::string_view bundleIdentifier = "org.talvane.Talvane";
inline constexpr std::string_view programName = "Talvane";

} // namespace talvane
