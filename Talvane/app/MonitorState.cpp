/*
 * Renders a MonitorState as short text, naming the device and app when listening and the device
 * when checking. A kind outside the enum falls back to "idle".
 */
#include "Talvane/app/MonitorState.hpp"

namespace talvane {

std::string MonitorState::description() const {
    switch (kind) {
        case Kind::idle:
            return "idle";
        case Kind::noAccess:
            return "noAccess";
        case Kind::listening:
            return "listening(device: " + device + (app ? ", app: " + *app : std::string(", app: none")) + ")";
        case Kind::checking:
            return "checking(device: " + device + ")";
    }
    return "idle";
}

} // namespace talvane
