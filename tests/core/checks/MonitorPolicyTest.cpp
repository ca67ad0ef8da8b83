/*
 * Checks MonitorPolicy, which decides from a World snapshot which device to monitor and why: a
 * running check, a call, or always-listen. It also checks the InputUser helpers. update keeps
 * state between calls: it remembers when each caller was first seen and marks a call settled three
 * seconds later. It prefers the newest settled caller and briefly keeps a call target after its
 * caller disappears. Each test therefore feeds one policy object rising times, and a fresh object
 * starts with no memory.
 */
#include "core/checks/MonitorPolicy.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {

// Process id passed to the policy as this program's own, which callers must leave out.
constexpr std::int32_t ownPID = 100;

InputUser user(std::int32_t pid, std::string name, std::vector<std::string> devices,
               std::optional<std::string> bundle = std::nullopt) {
    return InputUser{pid, std::move(name), std::move(devices), std::move(bundle)};
}

// The default output, speakers, is not among the connected inputs, so callInput can tell it apart
// from the mics.
MonitorPolicy::World world(std::vector<InputUser> users, std::optional<std::string> defaultInput = "builtin",
                           DeviceChoice choice = DeviceChoice::automatic()) {
    MonitorPolicy::World w;
    w.users = std::move(users);
    w.choice = std::move(choice);
    w.connectedUIDs = {"builtin", "usb", "headset"};
    w.defaultInputUID = std::move(defaultInput);
    w.defaultOutputUID = "speakers";
    return w;
}

MonitorTarget call(std::string device, std::string app, bool settled) {
    return MonitorTarget{std::move(device), MonitorTarget::Reason::call(std::move(app)), settled};
}

} // namespace

TEST(InputUser, FamilyKeepsTheFirstThreeNonEmptyComponents) {
    const std::pair<std::string, std::string> cases[] = {
        {"com.example.call.helper.renderer", "com.example.call"},
        {"a..b.c.d", "a.b.c"},
        {".a.b.", "a.b"},
        {"single", "single"},
        {"", ""},
        {"org.talvane.Talvane", "org.talvane.Talvane"},
    };
    // Empty components from repeated or edge dots are skipped. An empty id gives an empty family,
    // and ids with three or fewer parts come back unchanged.
    for (const auto& [id, family] : cases) EXPECT_EQ(InputUser::family(id), family) << id;
    EXPECT_EQ(user(1, "x", {}, "com.example.call.helper").appFamily(), "com.example.call");
    EXPECT_EQ(user(1, "x", {}).appFamily(), std::nullopt);
}

TEST(MonitorPolicy, CallersLeaveOutThisProgramAndProcessesWithoutDevices) {
    const std::vector<InputUser> users = {
        user(ownPID, "self", {"builtin"}, "com.example.other"),
        user(2, "helper", {"builtin"}, "org.talvane.Talvane.helper"),
        user(3, "idle", {}, "com.example.idle"),
        user(4, "tool", {"usb"}),
        user(5, "call", {"builtin"}, "com.example.call"),
    };
    // Dropped here: the own pid, any bundle in this program's family, and processes using no
    // devices. A process without a bundle is kept, and list order is preserved.
    const auto found = MonitorPolicy::callers(users, ownPID);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].pid, 4);
    EXPECT_EQ(found[1].pid, 5);
}

TEST(MonitorPolicy, CallInputPrefersTheDefaultInputThenAnythingButTheOutput) {
    const auto w = world({});
    // The default input wins when the caller uses it. Otherwise the first device that is not the
    // default output is taken, and the output itself only as a last resort.
    EXPECT_EQ(MonitorPolicy::callInput({"usb", "builtin"}, w), "builtin");
    EXPECT_EQ(MonitorPolicy::callInput({"speakers", "usb"}, w), "usb");
    EXPECT_EQ(MonitorPolicy::callInput({"speakers"}, w), "speakers");
    EXPECT_EQ(MonitorPolicy::callInput({}, w), std::nullopt);
    auto noOutput = w;
    noOutput.defaultOutputUID.reset();
    // With no default output known, the first listed device is taken.
    EXPECT_EQ(MonitorPolicy::callInput({"speakers", "usb"}, noOutput), "speakers");
}

TEST(MonitorPolicy, ANewCallSettlesAfterThreeSeconds) {
    MonitorPolicy policy(ownPID);
    const auto w = world({user(7, "Caller", {"builtin"})});
    EXPECT_EQ(policy.update(w, 10.0), call("builtin", "Caller", false));
    EXPECT_EQ(policy.update(w, 12.99), call("builtin", "Caller", false));
    // The caller was first seen at 10.0, so it is unsettled at 12.99 and settled from exactly
    // 13.0.
    EXPECT_EQ(policy.update(w, 13.0), call("builtin", "Caller", true));
}

TEST(MonitorPolicy, TheNewestSettledCallerWins) {
    MonitorPolicy policy(ownPID);
    const auto old = user(1, "Old", {"usb"});
    const auto young = user(2, "Young", {"headset"});
    policy.update(world({old}), 0.0);
    // Young, first seen at 9, only settles at 12. Until then the settled Old caller holds the
    // target even though Young is newer.
    EXPECT_EQ(policy.update(world({old, young}), 9.0), call("usb", "Old", true));
    EXPECT_EQ(policy.update(world({old, young}), 11.0), call("usb", "Old", true));
    EXPECT_EQ(policy.update(world({old, young}), 12.0), call("headset", "Young", true));

    // Callers first seen together: the earlier one in the users' list wins.
    MonitorPolicy fresh(ownPID);
    // Both callers are first seen at 0, so list order breaks the tie.
    EXPECT_EQ(fresh.update(world({old, young}), 0.0), call("usb", "Old", false));
    EXPECT_EQ(fresh.update(world({old, young}), 3.0), call("usb", "Old", true));
}

TEST(MonitorPolicy, AChosenMicIgnoresCallsOnOtherMicsButKeepsTheirFirstSeen) {
    MonitorPolicy policy(ownPID);
    const auto caller = user(1, "Caller", {"builtin"});
    auto w = world({caller}, "builtin", DeviceChoice::device("usb"));
    // With usb chosen, a call on builtin gives no target. listenAlways then monitors the chosen
    // mic, settled at once.
    EXPECT_EQ(policy.update(w, 0.0), std::nullopt);
    w.listenAlways = true;
    EXPECT_EQ(policy.update(w, 1.0), (MonitorTarget{"usb", MonitorTarget::Reason::always(), true}));
    // The choice goes away: the call is taken at once, settled by its first sighting.
    w.choice = DeviceChoice::automatic();
    // The caller was first seen at 0.0 while being ignored, so at 3.0 it is already settled.
    EXPECT_EQ(policy.update(w, 3.0), call("builtin", "Caller", true));

    // A chosen mic that is not connected is ignored.
    auto missing = world({user(2, "Other", {"speakers", "headset"})}, "builtin", DeviceChoice::device("gone"));
    EXPECT_EQ(missing.effectiveChoice(), std::nullopt);
    EXPECT_TRUE(missing.choiceIsMissing());
    MonitorPolicy second(ownPID);
    // The missing choice is dropped. The caller's speakers entry is the default output, so headset
    // is picked.
    EXPECT_EQ(second.update(missing, 0.0), call("headset", "Other", false));
}

TEST(MonitorPolicy, ACallTargetOutlivesItsCallerByLessThanTheGrace) {
    MonitorPolicy policy(ownPID);
    const auto caller = user(1, "Caller", {"usb"});
    auto with = world({caller});
    auto without = world({});
    without.listenAlways = true;
    policy.update(with, 0.0);
    EXPECT_EQ(policy.update(with, 4.0), call("usb", "Caller", true));
    EXPECT_EQ(policy.update(without, 5.0), call("usb", "Caller", true));
    // The call target is still reported at 5.49 and gives way to always-listen on the default
    // input at 5.5.
    EXPECT_EQ(policy.update(without, 5.49), call("usb", "Caller", true));
    EXPECT_EQ(policy.update(without, 5.5), (MonitorTarget{"builtin", MonitorTarget::Reason::always(), true}));
    without.listenAlways = false;
    EXPECT_EQ(policy.update(without, 5.6), std::nullopt);

    // Coming back after a gap starts the settle afresh.
    EXPECT_EQ(policy.update(with, 6.0), call("usb", "Caller", false));
}

TEST(MonitorPolicy, ACheckWinsOverCallsAndIsNeverKeptByTheGrace) {
    MonitorPolicy policy(ownPID);
    auto w = world({user(1, "Caller", {"headset"})}, "builtin", DeviceChoice::device("usb"));
    w.checkRunning = true;
    const MonitorTarget check{"usb", MonitorTarget::Reason::check(), true};
    // A running check takes the chosen usb mic ahead of the call on headset, and it is settled
    // immediately.
    EXPECT_EQ(policy.update(w, 0.0), check);
    w.checkRunning = false;
    // The headset call is on a mic other than the chosen one, so nothing remains.
    EXPECT_EQ(policy.update(w, 0.1), std::nullopt); // the check ended: decided afresh

    // A check with neither a chosen connected mic nor a default input is as no check.
    auto nowhere = world({user(1, "Caller", {"headset"})}, std::nullopt);
    nowhere.checkRunning = true;
    MonitorPolicy other(ownPID);
    // The check needs the chosen connected mic or a default input, and here it has neither, so it
    // falls through to the call.
    EXPECT_EQ(other.update(nowhere, 0.0), call("headset", "Caller", false));
    nowhere.users.clear();
    nowhere.listenAlways = true;
    MonitorPolicy quiet(ownPID);
    // Always-listen needs a default input too, so no target is found.
    EXPECT_EQ(quiet.update(nowhere, 0.0), std::nullopt);
}
