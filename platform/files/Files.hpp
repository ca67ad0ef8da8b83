#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// The file operations the recordings need beyond reading and writing: telling
// a safe target from anything else, the freedesktop trash, showing a folder.
struct Files {
    // True for an absolute path naming a regular file (not a symlink, FIFO,
    // device or folder) whose name ends in one of `extensions` (with the dot).
    // Paths read from stored records are checked with this before anything is
    // sealed, deleted, trashed or played.
    static bool isRegularFile(const std::string& path, std::initializer_list<std::string_view> extensions);

    // Moves the file into the user's trash as the freedesktop
    // trash standard lays it out: the home trash ($XDG_DATA_HOME/Trash) for files
    // on its file system, else the trash at the top of the file's own file
    // system. The error's description on failure; nothing is moved then.
    static std::optional<std::string> moveToTrash(const std::string& path);

    // The user's data folder: $XDG_DATA_HOME when it is absolute, else
    // ~/.local/share.
    static std::string dataHome();
    // The user's configuration folder: $XDG_CONFIG_HOME when it is absolute,
    // else ~/.config.
    static std::string configHome();
    // The user's documents folder as xdg-user-dirs names it (XDG_DOCUMENTS_DIR
    // in $XDG_CONFIG_HOME/user-dirs.dirs), else ~/Documents.
    static std::string documentsFolder();

    // The home trash folder ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash).
    static std::string homeTrash();

    // Opens the folder in the desktop's file manager ("xdg-open"); waits for the
    // opener to hand over. The error's description when it could not.
    static std::optional<std::string> showFolder(const std::string& path);

    // Creates the folder and its missing parents; an existing folder is fine.
    // The error's description when it could not.
    static std::optional<std::string> makeFolders(const std::string& path);
};

} // namespace talvane
