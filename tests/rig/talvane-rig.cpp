// talvane-rig: the tests' rig (Rig.hpp) for tests/rig/rig.sh, so that the
// rig from a shell has the same servers and devices as the one the tests use.
//   talvane-rig start FOLDER
//       starts the rig with its sockets, configuration and logs in FOLDER
//       (which must exist), prints "export PULSE_SERVER=... RIG_DIR=FOLDER"
//       once the server answers, and holds it until SIGTERM or SIGINT, then
//       ends all it started. Exits 1, saying why, when the rig cannot start.
//   talvane-rig command FOLDER feed MIC FILE
//   talvane-rig command FOLDER app NAME MIC
//       prints, one argument a line, the command line (with the environment
//       the rig gives it, through env -i) that plays FILE into the microphone
//       MIC of the rig in FOLDER, or that is a stand-in call application NAME
//       recording from MIC.

#include "tests/rig/Rig.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

void onStop(int) { stopping = 1; }

int usage() {
    std::cerr << "usage: talvane-rig start FOLDER | command FOLDER feed MIC FILE | command FOLDER app NAME MIC\n";
    return 64;
}

int hold(const std::string& folder) {
    // Caught, not blocked, while the rig starts its servers: they would
    // inherit a blocked mask and ignore the rig's own SIGTERM at the end.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    talvane::Rig::Options options;
    options.folder = folder;
    talvane::Rig rig(std::move(options));
    std::cout << "export PULSE_SERVER=" << rig.server() << " RIG_DIR=" << folder << std::endl;
    // Whoever waits for that line must not wait on this program as well.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }

    // The rig has started all it starts on its own: from here the signals
    // may wait blocked, and only sigsuspend lets them in.
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    while (!stopping) sigsuspend(&previous);
    return 0; // ~Rig ends the servers
}

// The command as the rig would start it in `folder`.
void print(const std::string& folder, const std::vector<std::string>& command) {
    std::vector<std::string> line{"env", "-i"};
    const std::vector<std::string> environment = talvane::Rig::environment(folder);
    line.insert(line.end(), environment.begin(), environment.end());
    line.insert(line.end(), command.begin(), command.end());
    for (const std::string& arg : line) std::cout << arg << '\n';
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "start") return hold(args[1]);
        if (args.size() == 5 && args[0] == "command" && args[2] == "feed") {
            print(args[1], talvane::Rig::playCommand(talvane::Rig::feedSink(args[3]), args[4]));
            return 0;
        }
        if (args.size() == 5 && args[0] == "command" && args[2] == "app") {
            print(args[1], talvane::Rig::appCommand(args[3], args[4]));
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return usage();
}
