#include "core/checks/FixPlan.hpp"

namespace talvane::FixPlan {

std::optional<DeviceFacts> otherInput(const Context& context) {
    std::optional<DeviceFacts> firstUsable;
    for (const DeviceFacts& device : context.otherInputs) {
        if (!device.alive || !device.isFullBandMic()) continue;
        if (context.cutOut && device.uid == context.cutOut->device.uid) continue;
        if (device.transport == Transport::builtIn) return device;
        if (!firstUsable) firstUsable = device;
    }
    return firstUsable;
}

} // namespace talvane::FixPlan
