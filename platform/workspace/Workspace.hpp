#pragma once

#include <optional>
#include <string>
#include <vector>

// Opening the desktop's own tools for the user.
namespace talvane::Workspace {

// One way to open the desktop's sound settings: a program looked up on PATH
// and the arguments that take it to the input devices.
struct SoundTool {
    std::string program;
    std::vector<std::string> arguments;
};

// The sound tools tried, in order: the desktops' own settings and mixers
// (GNOME, Plasma 6 and 5, XFCE, MATE, LXQt), then the stand-alone volume
// controls for PulseAudio and PipeWire.
const std::vector<SoundTool>& soundTools();

// The full path of an executable `program` in the colon-separated `path`;
// none when it is not there. Empty entries of `path` are skipped.
std::optional<std::string> findOnPath(const std::string& program, const std::string& path);

// The command line (full program path first) of the first sound tool found
// on `path`; none when none is installed.
std::optional<std::vector<std::string>> soundToolCommand(const std::string& path);

// Starts a program from an argument vector (never through a shell), detached
// from this process so it outlives it and leaves no child to reap. True when
// the program was started.
bool launchDetached(const std::vector<std::string>& command);

// Starts the first sound tool found on $PATH. None when it started; else a
// sentence for the user that says what to install or what failed.
std::optional<std::string> openSoundSettings();
std::optional<std::string> openSoundSettings(const std::string& path);

// Told to the user when no sound tool is installed.
inline constexpr const char* noSoundTool =
    "No sound settings program is installed. Install pavucontrol (PulseAudio Volume Control), or your "
    "desktop's sound settings, to choose and unmute your microphone.";

} // namespace talvane::Workspace
