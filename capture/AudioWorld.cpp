#include "capture/AudioWorld.hpp"

#include "capture/AudioDevices.hpp"
#include "capture/InputUsers.hpp"

#include <set>

namespace talvane {

AudioWorld AudioWorld::read(const Resolve& resolve) {
    AudioWorld world;
    world.users = InputUsers::current();

    std::set<std::string> used;
    for (const auto& user : world.users) used.insert(user.deviceUIDs.begin(), user.deviceUIDs.end());
    for (const auto& uid : used) {
        if (auto mic = resolve ? resolve(uid) : std::nullopt) world.mics[uid] = *mic;
    }

    const auto output = AudioDevices::defaultOutputID();
    world.inputs = AudioDevices::inputFacts();
    world.defaultInputUID = AudioDevices::defaultInputUID();
    if (output) {
        world.defaultOutputUID = AudioDevices::uid(*output);
        world.outputIsSpeakers = AudioDevices::isSpeakers(*output);
    }
    world.processListChanges = 0;
    return world;
}

} // namespace talvane
