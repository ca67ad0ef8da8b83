/*
 * Assembles one AudioWorld from the input users and device helpers, and writes it out as JSON.
 */
#include "capture/AudioWorld.hpp"

#include "capture/AudioDevices.hpp"
#include "capture/InputUsers.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace talvane {

AudioWorld AudioWorld::read(const Resolve& resolve) {
    AudioWorld world;
    world.users = InputUsers::current();

    // The set merges UIDs that several users share, so each is resolved once; without a resolve
    // function mics stays empty.
    std::set<std::string> used;
    for (const auto& user : world.users) used.insert(user.deviceUIDs.begin(), user.deviceUIDs.end());
    for (const auto& uid : used) {
        if (auto mic = resolve ? resolve(uid) : std::nullopt) world.mics[uid] = *mic;
    }

    // The output's UID and speaker flag are read only when a default output exists; otherwise they
    // stay none and false.
    const auto output = AudioDevices::defaultOutputID();
    world.inputs = AudioDevices::inputFacts();
    world.defaultInputUID = AudioDevices::defaultInputUID();
    if (output) {
        world.defaultOutputUID = AudioDevices::uid(*output);
        world.outputIsSpeakers = AudioDevices::isSpeakers(*output);
    }
    // Left at 0 here; a watcher fills in its own count.
    world.processListChanges = 0;
    return world;
}

nlohmann::json AudioWorld::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    json["inputs"] = nlohmann::json::array();
    for (const auto& input : inputs) json["inputs"].push_back(input.toJSON());
    if (defaultInputUID) json["defaultInputUID"] = *defaultInputUID;
    if (defaultOutputUID) json["defaultOutputUID"] = *defaultOutputUID;
    json["outputIsSpeakers"] = outputIsSpeakers;
    json["users"] = nlohmann::json::array();
    for (const auto& user : users) {
        nlohmann::json entry = {{"pid", user.pid}, {"name", user.name}, {"deviceUIDs", user.deviceUIDs}};
        if (user.bundleID) entry["bundleID"] = *user.bundleID;
        json["users"].push_back(std::move(entry));
    }
    json["mics"] = nlohmann::json::object();
    // mics becomes an object keyed by the used UID, each value the resolved microphone's UID.
    for (const auto& [used, mic] : mics) json["mics"][used] = mic;
    json["processListChanges"] = processListChanges;
    return json;
}

} // namespace talvane
