#pragma once

#include <optional>
#include <string>

namespace talvane::Dialogs {

// The recordings folder chooser: a folder (which may be made new), starting
// at `current`; none when cancelled.
std::optional<std::string> askForFolder(const std::optional<std::string>& current);
// Where to export a check take as WAV, proposing `proposedName`; none when cancelled.
std::optional<std::string> askForSavePath(const std::string& proposedName);
// A modal alert with one button.
void alert(const std::string& message, const std::string& informative);

} // namespace talvane::Dialogs
