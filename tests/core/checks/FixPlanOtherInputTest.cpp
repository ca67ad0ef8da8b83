/*
 * Checks how FixPlan::otherInput picks a fallback mic from the context's other inputs. A live
 * built-in mic wins first, and otherwise the first live input in list order. Dead devices, the
 * virtual, aggregate, continuity and other transports, and the device named in the cut-out record
 * are never picked.
 */
#include "core/checks/FixPlan.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {
DeviceFacts device(const std::string& uid, Transport transport, bool alive = true) {
    return DeviceFacts{uid, uid + " name", transport, 48000, 1, false, alive};
}
// The context's own device is DeviceFacts::unknown(), so only the given list can supply the
// answer. The result is reduced to its uid, which lets each expectation compare plain strings.
std::optional<std::string> pick(std::vector<DeviceFacts> inputs, std::optional<CutOut> cutOut = std::nullopt) {
    Context context{DeviceFacts::unknown(), true, std::move(inputs), std::move(cutOut), std::nullopt, std::nullopt};
    const auto other = FixPlan::otherInput(context);
    return other ? std::optional(other->uid) : std::nullopt;
}
} // namespace

TEST(FixPlanOtherInput, PrefersBuiltInThenFirstUsable) {
    EXPECT_EQ(
        pick({device("bt", Transport::bluetooth), device("usb", Transport::usb), device("int", Transport::builtIn)}),
        "int");
    EXPECT_EQ(
        pick({device("bt", Transport::bluetooth), device("usb1", Transport::usb), device("usb2", Transport::usb)}),
        "usb1");
    EXPECT_EQ(pick({device("usb", Transport::usb, false)}), std::nullopt);
    // Being dead costs the built-in mic its priority, so the live usb input behind it is chosen.
    EXPECT_EQ(pick({device("deadInt", Transport::builtIn, false), device("usb", Transport::usb)}), "usb");
    // A list made only of these transports yields nothing, even though every device in it is
    // alive.
    EXPECT_EQ(pick({device("v", Transport::virtual_), device("a", Transport::aggregate),
                    device("c", Transport::continuity), device("o", Transport::other)}),
              std::nullopt);
    EXPECT_EQ(pick({}), std::nullopt);
}

TEST(FixPlanOtherInput, NeverOffersTheMicThatCutOut) {
    const auto gone = device("int", Transport::builtIn);
    const CutOut cutOut{gone, CutOut::Reason::vanished, "CallApp", std::nullopt};
    // gone is a live built-in mic and would otherwise win, so only the cut-out record keeps it
    // out.
    EXPECT_EQ(pick({gone, device("usb", Transport::usb)}, cutOut), "usb");
    EXPECT_EQ(pick({gone}, cutOut), std::nullopt);
}
