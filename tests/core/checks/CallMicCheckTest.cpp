/*
 * Checks CallMicCheck::mismatch. It takes the checked device, two times, the applications taking
 * input and a resolver from device UID to microphone, and reports the first application whose
 * resolved microphones leave out the checked one. The resolver here uses a fixed table.
 */
#include "core/checks/CallMicCheck.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace talvane;

namespace {
InputUser user(std::int32_t pid, std::string name, std::vector<std::string> devices) {
    return InputUser{pid, std::move(name), std::move(devices), std::nullopt};
}
// "agg" stands for a device behind which the microphone X sits; "ghost" resolves to nothing.
std::optional<std::string> resolve(const std::string& uid) {
    static const std::map<std::string, std::string> mics{{"X", "X"}, {"Y", "Y"}, {"agg", "X"}};
    const auto it = mics.find(uid);
    return it == mics.end() ? std::nullopt : std::optional(it->second);
}
} // namespace

TEST(CallMicCheck, FirstApplicationWhoseMicsLeaveOutTheCheckedOne) {
    const auto callApp = user(7, "CallApp", {"ghost", "agg"});
    // "ghost" resolves to nothing and is skipped, while "agg" resolves to X, so the mismatch names
    // X as the application's microphone.
    EXPECT_EQ(CallMicCheck::mismatch("Y", 100, 200, {callApp}, resolve), (CallMicCheck::Mismatch{callApp, "X"}));

    const auto usesBoth = user(8, "Both", {"X", "Y"});
    const auto onlyGhost = user(9, "Ghost", {"ghost"});
    const auto onChecked = user(10, "Good", {"Y"});
    // An application that uses the checked mic among others, one whose devices resolve to nothing,
    // and one on the checked mic all give no mismatch.
    EXPECT_EQ(CallMicCheck::mismatch("Y", 100, 200, {usesBoth, onlyGhost, onChecked}, resolve), std::nullopt);
    EXPECT_EQ(CallMicCheck::mismatch("Y", 100, 200, {usesBoth, callApp}, resolve),
              (CallMicCheck::Mismatch{callApp, "X"}));
}

// A check at 100 still counts at 1000, a gap of 900, but not at 1001. A NaN in either time or an
// empty checked UID gives no mismatch.
TEST(CallMicCheck, OnlyARecentCheckOfARealDeviceCounts) {
    const std::vector users{user(7, "CallApp", {"X"})};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(CallMicCheck::mismatch("Y", 100, 1000, users, resolve), std::nullopt);
    EXPECT_EQ(CallMicCheck::mismatch("Y", 100, 1001, users, resolve), std::nullopt);
    EXPECT_EQ(CallMicCheck::mismatch("Y", nan, 200, users, resolve), std::nullopt);
    EXPECT_EQ(CallMicCheck::mismatch("Y", 100, nan, users, resolve), std::nullopt);
    EXPECT_EQ(CallMicCheck::mismatch("", 100, 200, users, resolve), std::nullopt);
}
