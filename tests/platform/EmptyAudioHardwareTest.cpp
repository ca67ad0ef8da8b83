/*
 * Checks EmptyAudioHardware against an InMemoryAudioHardware with nothing added. Both are driven
 * through one long script of steps, and each step's returned text, read value and listener calls
 * are compared. Steps record the ids, tokens and procs they are given in a World per backend,
 * keyed by name, so later steps refer to "tap" or "dIn" and each backend is handed back its own
 * numbers. probeEverything adds a full sweep of reads at three points: fresh, with a tap and an
 * aggregate made, and after both are destroyed. Each backend's queue is drained after every step,
 * so listener calls the step posted are included in the comparison.
 */
#include "platform/soundserver/EmptyAudioHardware.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/InMemoryAudioHardware.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace talvane;
using namespace talvane::hal;

namespace {

// What one backend went through: the ids its calls handed out, by name, and
// the listener calls that ran.
struct World {
    // Listeners are added with this queue, so their calls run only when the test drains it after
    // each step.
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    // Seeded with "system" so steps can name the system object like any made object. Reading a
    // name never recorded through operator[] inserts 0, so procCall passes 0 for such names, while
    // newProc checks first and uses 99.
    std::map<std::string, std::uint64_t> ids{{"system", systemObject}};
    std::vector<std::string> fired;
};

// One call (or a short run of calls): what it answered as text, and the value
// it read, compared as a value.
struct Step {
    std::string name;
    // The returned text strings together the statuses and ids a step saw. The value is whatever
    // the step's last read left in it, so both must match across backends.
    std::function<std::string(AudioHardware&, World&, PropertyValue&)> call;
};

// Status is shown as its number, so any difference between backends appears in the compared text.
std::string statusText(Status status) { return "status " + std::to_string(status); }

std::string objectName(ObjectID object) { return std::to_string(object); }

// Every read on every object id the world may have, at every property the
// system object has plus ones nobody has.
void probeEverything(std::vector<Step>& steps, const std::string& when) {
    const std::vector<PropertyAddress> addresses = {
        address(Selector::devices),
        address(Selector::processes),
        address(Selector::defaultInput),
        address(Selector::defaultOutput),
        address(Selector::translateUIDToDevice),
        address(Selector::translatePIDToProcess),
        address(Selector::defaultInput, Scope::input),
        address(Selector::defaultOutput, Scope::global, 1),
        address(Selector::deviceUID),
        address(Selector::name),
        address(Selector::transportType),
        address(Selector::streamConfiguration, Scope::input),
        address(Selector::streamConfiguration, Scope::output),
        address(Selector::isAlive),
        address(Selector::nominalSampleRate),
        address(Selector::tapFormat),
        address(Selector::ioProcStreamUsage, Scope::input),
        address(fourCC("zzzz")),
    };
    const std::vector<PropertyQualifier> qualifiers = {
        PropertyQualifier{}, PropertyQualifier{std::string("agg")}, PropertyQualifier{std::string("none")},
        PropertyQualifier{std::int32_t{7}}, PropertyQualifier{IOProcID{1}}};
    for (ObjectID object : {unknownObject, systemObject, ObjectID{2}, ObjectID{3}, ObjectID{4}, ObjectID{99}}) {
        for (const PropertyAddress& where : addresses) {
            const std::string name = when + ": object " + objectName(object) + " '" + codeText(where.selector) + "' " +
                                     codeText(where.scope) + "/" + std::to_string(where.element);
            steps.push_back({name, [=](AudioHardware& hw, World&, PropertyValue& value) {
                                 std::string text = "has " + std::to_string(hw.hasProperty(object, where));
                                 // settable starts false and size starts at 12345, so a call that
                                 // leaves its output untouched is told apart from one that writes
                                 // false or 0.
                                 bool settable = false;
                                 text += " settable " + statusText(hw.isPropertySettable(object, where, settable)) +
                                         " " + std::to_string(settable);
                                 std::uint32_t size = 12345;
                                 text += " size " + statusText(hw.getPropertyDataSize(object, where, {}, size)) + " " +
                                         std::to_string(size);
                                 // The value is reset before the read, so it ends as getProperty
                                 // left it, even when the read fails.
                                 value = std::monostate{};
                                 text += " get " + statusText(hw.getProperty(object, where, {}, value));
                                 return text;
                             }});
            for (std::size_t q = 0; q < qualifiers.size(); ++q) {
                steps.push_back({name + " qualifier " + std::to_string(q),
                                 [=, qualifier = qualifiers[q]](AudioHardware& hw, World&, PropertyValue& value) {
                                     value = std::monostate{};
                                     return statusText(hw.getProperty(object, where, qualifier, value));
                                 }});
            }
        }
    }
}

std::vector<Step> steps() {
    const auto dIn = address(Selector::defaultInput);
    const auto dOut = address(Selector::defaultOutput);
    const auto devices = address(Selector::devices);
    const auto unknown = address(fourCC("zzzz"));
    // listen stores the returned token under name, so unlisten and later steps can remove that
    // listener. The listener appends the fired object and selector code to world.fired.
    auto listen = [](ObjectID object, PropertyAddress where, const std::string& name) {
        return [=](AudioHardware& hw, World& world, PropertyValue&) {
            AudioHardware::ListenerToken token = 0;
            const Status status = hw.addPropertyListener(
                object, where, world.queue,
                [&world](ObjectID fired, const PropertyAddress& at) {
                    world.fired.push_back(objectName(fired) + " '" + codeText(at.selector) + "'");
                },
                token);
            world.ids[name] = token;
            return statusText(status) + " token " + std::to_string(token);
        };
    };
    auto set = [](ObjectID object, PropertyAddress where, const PropertyValue& value) {
        return
            [=](AudioHardware& hw, World&, PropertyValue&) { return statusText(hw.setProperty(object, where, value)); };
    };
    auto get = [](ObjectID object, PropertyAddress where) {
        return [=](AudioHardware& hw, World&, PropertyValue& value) {
            return statusText(hw.getProperty(object, where, {}, value));
        };
    };
    auto unlisten = [](ObjectID object, PropertyAddress where, const std::string& name) {
        return [=](AudioHardware& hw, World& world, PropertyValue&) {
            return statusText(hw.removePropertyListener(object, where, world.ids[name]));
        };
    };
    // The device is looked up by name, with 99 standing in when the name was never recorded. The
    // returned proc is stored under name even when creation fails, so later steps use whatever
    // each backend gave back.
    auto newProc = [](const std::string& device, const std::string& name, bool withBlock) {
        return [=](AudioHardware& hw, World& world, PropertyValue&) {
            IOProcID proc = 0;
            AudioHardware::IOBlock block;
            if (withBlock) block = [](const AudioBufferList&, AudioBufferList&) {};
            const auto object = static_cast<ObjectID>(world.ids.contains(device) ? world.ids[device] : 99);
            const Status status = hw.createIOProc(object, block, proc);
            world.ids[name] = proc;
            return statusText(status) + " proc " + std::to_string(proc);
        };
    };
    using Call = Status (AudioHardware::*)(ObjectID, IOProcID);
    // procCall calls start, stop or destroy through a member pointer with the recorded device and
    // proc ids. For names never recorded, both are 0.
    auto procCall = [](Call call, const std::string& device, const std::string& proc) {
        return [=](AudioHardware& hw, World& world, PropertyValue&) {
            return statusText((hw.*call)(static_cast<ObjectID>(world.ids[device]), world.ids[proc]));
        };
    };
    // Two taps by uid: T1 matches the tap made later, and T2 is never made.
    AggregateDescription aggregate{.name = "Agg", .uid = "agg", .taps = {{.uid = "T1"}, {.uid = "T2"}}};

    std::vector<Step> steps;
    // Only the first listen calls below store tokens. The calls without a queue or without a block
    // are compared by status alone.
    probeEverything(steps, "fresh");
    steps.push_back({"listen on dIn", listen(systemObject, dIn, "dIn")});
    steps.push_back({"listen on dOut", listen(systemObject, dOut, "dOut")});
    steps.push_back({"listen on dev#", listen(systemObject, devices, "dev#")});
    steps.push_back({"listen on a property nobody has", listen(systemObject, unknown, "unknown")});
    steps.push_back({"listen on a missing object", listen(99, dIn, "missing")});
    steps.push_back({"listen without a queue", [](AudioHardware& hw, World&, PropertyValue&) {
                         AudioHardware::ListenerToken token = 0;
                         return statusText(hw.addPropertyListener(
                             systemObject, address(Selector::defaultInput), nullptr,
                             [](ObjectID, const PropertyAddress&) {}, token));
                     }});
    steps.push_back({"listen without a block", [](AudioHardware& hw, World& world, PropertyValue&) {
                         AudioHardware::ListenerToken token = 0;
                         return statusText(hw.addPropertyListener(systemObject, address(Selector::defaultInput),
                                                                  world.queue, {}, token));
                     }});
    steps.push_back({"write dIn unchanged", set(systemObject, dIn, std::uint32_t{0})});
    steps.push_back({"write dIn", set(systemObject, dIn, std::uint32_t{5})});
    // The read-back shows what each backend then holds for dIn, whether or not the writes before
    // it were accepted.
    steps.push_back({"read dIn back", get(systemObject, dIn)});
    // These writes use a mismatched value type, a double, read-style selectors, an unknown code, a
    // missing object and the input scope. They are compared by status, and the later sweeps show
    // whether any of them changed what reads return.
    steps.push_back({"write dOut of the wrong type", set(systemObject, dOut, std::int32_t{5})});
    steps.push_back({"write dOut as a double", set(systemObject, dOut, 5.0)});
    steps.push_back({"write dev#", set(systemObject, devices, std::vector<ObjectID>{})});
    steps.push_back({"write uidd", set(systemObject, address(Selector::translateUIDToDevice), std::uint32_t{0})});
    steps.push_back({"write id2p", set(systemObject, address(Selector::translatePIDToProcess), std::uint32_t{0})});
    steps.push_back({"write a property nobody has", set(systemObject, unknown, std::uint32_t{1})});
    steps.push_back({"write dIn of a missing object", set(99, dIn, std::uint32_t{1})});
    steps.push_back({"write dIn in the input scope",
                     set(systemObject, address(Selector::defaultInput, Scope::input), std::uint32_t{1})});
    // A real token at a mismatched address or object, and a token never handed out, must get the
    // same answer from both backends. This decides whether dIn's listener is still there for the
    // write-then-remove step.
    steps.push_back({"remove dIn's listener at the wrong address", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(hw.removePropertyListener(systemObject, address(Selector::defaultOutput),
                                                                     world.ids["dIn"]));
                     }});
    steps.push_back({"remove dIn's listener on the wrong object", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(
                             hw.removePropertyListener(2, address(Selector::defaultInput), world.ids["dIn"]));
                     }});
    steps.push_back({"remove a token never given", [](AudioHardware& hw, World&, PropertyValue&) {
                         return statusText(
                             hw.removePropertyListener(systemObject, address(Selector::defaultInput), 77));
                     }});
    // A change already posted when its listener goes does not reach it.
    steps.push_back({"write dIn then remove its listener", [](AudioHardware& hw, World& world, PropertyValue&) {
                         const auto where = address(Selector::defaultInput);
                         return statusText(hw.setProperty(systemObject, where, std::uint32_t{6})) +
                                statusText(hw.removePropertyListener(systemObject, where, world.ids["dIn"]));
                     }});
    // The same token is removed a second time.
    steps.push_back({"remove dIn's listener again", unlisten(systemObject, dIn, "dIn")});
    steps.push_back({"write dOut", set(systemObject, dOut, std::uint32_t{3})});
    steps.push_back({"remove the listener of a property nobody has", unlisten(systemObject, unknown, "unknown")});

    // Both creation attempts store their proc under p0. The proc calls on "none" pass 0 for both
    // device and proc.
    steps.push_back({"IO proc on the system object", newProc("system", "p0", true)});
    steps.push_back({"IO proc on a missing device", newProc("none", "p0", true)});
    steps.push_back({"start a proc never made", procCall(&AudioHardware::startDevice, "none", "none")});
    steps.push_back({"stop a proc never made", procCall(&AudioHardware::stopDevice, "none", "none")});
    steps.push_back({"destroy a proc never made", procCall(&AudioHardware::destroyIOProc, "none", "none")});

    steps.push_back({"make a tap", [](AudioHardware& hw, World& world, PropertyValue&) {
                         ObjectID tap = 0;
                         // The tap is made for process 5 with uuid T1, the first of the
                         // aggregate's tap uids.
                         const Status status = hw.createProcessTap({.processes = {5}, .uuid = "T1"}, tap);
                         world.ids["tap"] = tap;
                         return statusText(status) + " tap " + std::to_string(tap);
                     }});
    steps.push_back({"read the tap's format", [](AudioHardware& hw, World& world, PropertyValue& value) {
                         return statusText(hw.getProperty(static_cast<ObjectID>(world.ids["tap"]),
                                                          address(Selector::tapFormat), {}, value));
                     }});
    steps.push_back({"listen on the tap", [listen](AudioHardware& hw, World& world, PropertyValue& value) {
                         return listen(static_cast<ObjectID>(world.ids["tap"]), address(Selector::tapFormat),
                                       "tapFormat")(hw, world, value);
                     }});
    // A proc with an empty block, then one with a block. Only the second is stored under its own
    // name, tapProc.
    steps.push_back({"IO proc on the tap without a block", newProc("tap", "p0", false)});
    steps.push_back({"IO proc on the tap", newProc("tap", "tapProc", true)});
    // tapProc is started first on the system object rather than on the tap it was made for, then
    // on the tap itself, and then stopped.
    steps.push_back({"start it on the system object", procCall(&AudioHardware::startDevice, "system", "tapProc")});
    steps.push_back({"start it", procCall(&AudioHardware::startDevice, "tap", "tapProc")});
    steps.push_back({"stop it", procCall(&AudioHardware::stopDevice, "tap", "tapProc")});
    steps.push_back({"make the aggregate", [=](AudioHardware& hw, World& world, PropertyValue&) {
                         ObjectID device = 0;
                         const Status status = hw.createAggregateDevice(aggregate, device);
                         world.ids["aggregate"] = device;
                         return statusText(status) + " device " + std::to_string(device);
                     }});
    // The device list read after the aggregate is made is compared as a value, so both backends
    // must list the same devices.
    steps.push_back({"list devices", get(systemObject, devices)});
    probeEverything(steps, "tap and aggregate");
    steps.push_back({"IO proc on the aggregate", newProc("aggregate", "aggregateProc", true)});
    steps.push_back({"start it", procCall(&AudioHardware::startDevice, "aggregate", "aggregateProc")});
    // Each destroy call is given an object of the wrong kind, and then each real destroy is
    // repeated on an id that is already gone.
    steps.push_back({"destroy the system object as a tap", [](AudioHardware& hw, World&, PropertyValue&) {
                         return statusText(hw.destroyProcessTap(systemObject));
                     }});
    steps.push_back({"destroy the tap as an aggregate", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(hw.destroyAggregateDevice(static_cast<ObjectID>(world.ids["tap"])));
                     }});
    steps.push_back({"destroy the tap", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(hw.destroyProcessTap(static_cast<ObjectID>(world.ids["tap"])));
                     }});
    steps.push_back({"destroy the tap again", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(hw.destroyProcessTap(static_cast<ObjectID>(world.ids["tap"])));
                     }});
    // After the tap is gone, its stored device and proc ids are still used for start, stop and
    // destroy.
    steps.push_back({"start the gone tap's proc", procCall(&AudioHardware::startDevice, "tap", "tapProc")});
    steps.push_back({"stop the gone tap's proc", procCall(&AudioHardware::stopDevice, "tap", "tapProc")});
    steps.push_back({"destroy the gone tap's proc", procCall(&AudioHardware::destroyIOProc, "tap", "tapProc")});
    steps.push_back({"destroy the aggregate", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(hw.destroyAggregateDevice(static_cast<ObjectID>(world.ids["aggregate"])));
                     }});
    steps.push_back({"destroy the aggregate again", [](AudioHardware& hw, World& world, PropertyValue&) {
                         return statusText(hw.destroyAggregateDevice(static_cast<ObjectID>(world.ids["aggregate"])));
                     }});
    steps.push_back(
        {"destroy the aggregate's proc", procCall(&AudioHardware::destroyIOProc, "aggregate", "aggregateProc")});
    // A second tap from a default description. Its id is only reported, not stored.
    steps.push_back({"make a second tap", [](AudioHardware& hw, World&, PropertyValue&) {
                         ObjectID tap = 0;
                         const Status status = hw.createProcessTap({}, tap);
                         return statusText(status) + " tap " + std::to_string(tap);
                     }});
    probeEverything(steps, "after");
    // Records the authorization value before and after two access requests, one with a callback
    // that appends the answer it gets and one with nullptr.
    steps.push_back({"microphone authorization", [](AudioHardware& hw, World&, PropertyValue&) {
                         std::string text = std::to_string(static_cast<int>(hw.microphoneAuthorization()));
                         hw.requestMicrophoneAccess(
                             [&text](bool granted) { text += " granted " + std::to_string(granted); });
                         hw.requestMicrophoneAccess(nullptr);
                         return text + " then " + std::to_string(static_cast<int>(hw.microphoneAuthorization()));
                     }});
    return steps;
}

} // namespace

// The process's empty world stands for an in-memory world with nothing
// added: both are driven through the same calls, and every answer, value,
// id and listener call must be the same.
TEST(EmptyAudioHardware, AnswersEveryCallAsAnInMemoryWorldWithNothingAdded) {
    // Each backend has its own World, so the ids and tokens a step reuses are the ones that
    // backend handed out.
    EmptyAudioHardware empty;
    InMemoryAudioHardware scripted;
    World emptyWorld;
    World scriptedWorld;
    std::vector<std::string> allFired;
    for (const Step& step : steps()) {
        PropertyValue emptyValue;
        PropertyValue scriptedValue;
        std::string emptyText = step.call(empty, emptyWorld, emptyValue);
        std::string scriptedText = step.call(scripted, scriptedWorld, scriptedValue);
        // Draining both queues after the step runs the listener calls it posted, so fired is
        // complete before the comparison.
        emptyWorld.queue->drain();
        scriptedWorld.queue->drain();
        EXPECT_EQ(emptyText, scriptedText) << step.name;
        // On a mismatch, the message also gives the variant index of each value, to show which
        // alternatives differ.
        EXPECT_EQ(emptyValue, scriptedValue)
            << step.name << " (value alternative " << emptyValue.index() << " vs " << scriptedValue.index() << ")";
        EXPECT_EQ(emptyWorld.fired, scriptedWorld.fired) << step.name;
        // Only the empty side's calls are gathered. The check just above requires them to equal
        // the scripted side's.
        allFired.insert(allFired.end(), emptyWorld.fired.begin(), emptyWorld.fired.end());
        // Clearing both lists means each step's comparison covers only the calls that step caused.
        emptyWorld.fired.clear();
        scriptedWorld.fired.clear();
    }
    // The listener calls the run must have made: the first write of dIn (the
    // second is withdrawn with its listener), the write of dOut, and the
    // aggregate coming and going.
    EXPECT_EQ(allFired, (std::vector<std::string>{"1 'dIn '", "1 'dOut'", "1 'dev#'", "1 'dev#'"}));
}
