/*
 * Gives each remedy kind its button text and says whether applying it calls for a fresh check.
 */
#include "core/checks/Fix.hpp"

namespace talvane {

std::string Fix::label() const {
    switch (kind) {
        case Kind::volume:
            return up ? "Raise input" : "Lower input";
        case Kind::useInput:
            return "Use " + name;
        case Kind::openPrivacySettings:
            return "Open Privacy Settings";
        case Kind::unmute:
            return "Unmute";
        case Kind::openSoundSettings:
            return "Open Sound Settings";
    }
    // Reached only for a value outside the enum.
    return {};
}

bool Fix::rechecks() const { return kind != Kind::openPrivacySettings && kind != Kind::openSoundSettings; }

} // namespace talvane
