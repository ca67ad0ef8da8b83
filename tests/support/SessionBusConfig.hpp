#pragma once

// The session bus a test brings up for itself: dbus-daemon listening on a
// socket in the test's own folder, starting no services and letting every
// client own any name and see every message, so nothing reaches the user's
// session. Whoever starts the daemon ends it by its pid.

#include <fstream>
#include <string>

namespace talvane::testing {

// The address clients use (DBUS_SESSION_BUS_ADDRESS) for a bus set up in `folder`.
inline std::string sessionBusAddress(const std::string& folder) { return "unix:path=" + folder + "/bus"; }

// Writes the bus's configuration to folder/bus.conf and returns the daemon's
// --config-file argument; the bus listens at folder/bus once it runs.
inline std::string writeSessionBusConfig(const std::string& folder) {
    std::ofstream(folder + "/bus.conf")
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)"
        << sessionBusAddress(folder) << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return "--config-file=" + folder + "/bus.conf";
}

} // namespace talvane::testing
