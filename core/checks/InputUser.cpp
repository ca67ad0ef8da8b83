/*
 * Cuts a bundle identifier down to its app family, and gives a process's family when it has a
 * bundle identifier.
 */
#include "core/checks/InputUser.hpp"

namespace talvane {

std::string InputUser::family(std::string_view bundleID) {
    std::string result;
    int kept = 0;
    std::size_t start = 0;
    // Looping while start equals the size reaches a last piece with no trailing dot. For
    // "a..b.c.d" the pieces a, b and c are kept and the empty one is skipped, giving "a.b.c".
    while (start <= bundleID.size() && kept < 3) {
        std::size_t end = bundleID.find('.', start);
        if (end == std::string_view::npos) end = bundleID.size();
        if (end > start) {
            if (kept > 0) result += '.';
            result.append(bundleID.substr(start, end - start));
            ++kept;
        }
        start = end + 1;
    }
    return result;
}

std::optional<std::string> InputUser::appFamily() const {
    if (!bundleID) return std::nullopt;
    return family(*bundleID);
}

} // namespace talvane
