#include "core/checks/IconHold.hpp"

namespace talvane {

IconHold::Shown IconHold::show(VerdictLevel level, std::optional<std::string> title, double now) {
    if (level >= VerdictLevel::fair) {
        held = Held{level, title, now + seconds};
        return {level, std::move(title), std::nullopt};
    }
    if (level == VerdictLevel::good && held && now < held->until) {
        // Shown as fair even when a poor state is held: the trouble is easing.
        return {VerdictLevel::fair, held->title, held->until};
    }
    held.reset();
    return {level, std::move(title), std::nullopt};
}

} // namespace talvane
