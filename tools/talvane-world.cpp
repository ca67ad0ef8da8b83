// Prints the audio world as the program sees it: one JSON line now, then one
// more each time the watcher hands out a changed world.
//
//   talvane-world [--once] [--server ADDRESS]
//
// Exit status: 0 after --once or on SIGINT/SIGTERM, 2 when no sound server can
// be reached, 64 for a bad command line.

#include "capture/AudioWatcher.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/json/JsonWriter.hpp"
#include "platform/soundserver/PulseAudioHardware.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

using namespace talvane;

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted = true; }

int usage(const std::string& problem) {
    std::cerr << "talvane-world: " << problem << "\n"
              << "usage: talvane-world [--once] [--server ADDRESS]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool once = false;
    hal::PulseAudioOptions options;
    options.applicationName = "talvane-world";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once") {
            once = true;
        } else if (arg == "--server") {
            if (i + 1 >= argc) return usage("--server needs an address");
            options.server = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: talvane-world [--once] [--server ADDRESS]\n";
            return 0;
        } else {
            return usage("unknown option " + arg);
        }
    }

    std::string error;
    auto backend = hal::makePulseAudioHardware(options, &error);
    if (!backend) {
        std::cerr << "talvane-world: cannot reach the sound server" << (error.empty() ? std::string() : ": " + error)
                  << "\n";
        return 2;
    }
    hal::install(backend);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    auto main = std::make_shared<MainQueue>();
    bool printed = false;
    bool failed = false;
    auto watcher = AudioWatcher::make([main, &printed, &failed](const AudioWorld& world) {
        // Printing happens on the main thread, in the order worlds arrive.
        main->async([world, &printed, &failed] {
            const auto line = JsonWriter::write(world.toJSON());
            if (!line) {
                std::cerr << "talvane-world: a world could not be written as JSON\n";
                failed = true;
                return;
            }
            std::cout << *line << '\n' << std::flush;
            printed = true;
        });
    });
    watcher->start();
    while (!interrupted && !failed && !(once && printed) && std::cout) {
        main->runUntil([&] { return interrupted || failed || (once && printed) || !std::cout; }, 0.5);
    }
    watcher->stop();
    hal::install(nullptr);
    return failed || !std::cout ? 1 : 0;
}
