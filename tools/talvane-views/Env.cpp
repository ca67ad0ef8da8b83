// talvane-views --env: the desktop look as the program reads it.

#include "platform/appearance/DesktopLook.hpp"
#include "tools/talvane-views/Common.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace talvane::viewstool {

int printLook() {
    const DesktopLook look = DesktopLookWatcher::read();
    const nlohmann::json line = {{"appearance", look.appearance == Appearance::dark ? "dark" : "light"},
                                 {"reduceMotion", look.reduceMotion}};
    std::printf("%s\n", line.dump().c_str());
    return 0;
}

} // namespace talvane::viewstool
