#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvane::Workspace {

const std::vector<SoundTool>& soundTools() {
    static const std::vector<SoundTool> tools{
        {"gnome-control-center", {"sound"}},
        {"systemsettings", {"kcm_pulseaudio"}},
        {"systemsettings5", {"kcm_pulseaudio"}},
        {"xfce4-mixer", {}},
        {"mate-volume-control", {"--page=input"}},
        // LXQt's own volume control.
        {"pavucontrol-qt", {}},
        // Tab 4 lists the input devices.
        {"pavucontrol", {"--tab=4"}},
        {"pwvucontrol", {}},
    };
    return tools;
}

std::optional<std::string> findOnPath(const std::string& program, const std::string& path) {
    if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue; // an empty entry would mean the working folder
        std::string candidate = folder;
        candidate += '/';
        candidate += program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> soundToolCommand(const std::string& path) {
    for (const auto& tool : soundTools()) {
        auto found = findOnPath(tool.program, path);
        if (!found) continue;
        std::vector<std::string> command{*found};
        command.insert(command.end(), tool.arguments.begin(), tool.arguments.end());
        return command;
    }
    return std::nullopt;
}

bool launchDetached(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    // Everything the children need is made before forking: between fork and
    // exec only async-signal-safe calls are allowed in a threaded program.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it with nothing written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(1);
        }
        if (grandchild > 0) ::_exit(0); // the grandchild goes to init, which reaps it
        ::execv(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> openSoundSettings(const std::string& path) {
    const auto command = soundToolCommand(path);
    if (!command) return std::string(noSoundTool);
    if (launchDetached(*command)) return std::nullopt;
    const std::string& program = command->front();
    return program.substr(program.rfind('/') + 1) + " is installed but could not be started.";
}

std::optional<std::string> openSoundSettings() {
    const char* path = std::getenv("PATH");
    return openSoundSettings(path ? path : "");
}

} // namespace talvane::Workspace
