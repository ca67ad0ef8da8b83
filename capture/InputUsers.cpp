/*
 * Lists the processes the sound server reports as running input, each with its pid, the UIDs of
 * its input devices, its bundle identifier and a display name. processName builds that name by
 * trying several sources in turn and repairing the result to valid UTF-8, and bundleNameFromPath
 * serves as one of those sources.
 */
#include "capture/InputUsers.hpp"

#include "capture/AudioProperties.hpp"
#include "platform/process/DesktopEntry.hpp"
#include "platform/process/ProcessInfo.hpp"
#include "platform/text/Text.hpp"

namespace talvane::InputUsers {

using namespace hal;

std::vector<InputUser> current() {
    auto hw = hardware();
    std::vector<InputUser> users;
    for (ObjectID process : objectIDs(systemObject, Selector::processes)) {
        const auto running = uint32Property(process, hal::address(Selector::processIsRunningInput));
        // A process whose flag cannot be read counts as not taking input.
        if (!running || *running == 0) continue;
        InputUser user;
        std::int32_t pid = -1;
        // A failed pid read stores -1, which processName then shows as "pid -1" when nothing else
        // names the process.
        user.pid = hw->get(process, hal::address(Selector::processPID), pid) == StatusCode::ok ? pid : -1;
        for (ObjectID device : objectIDs(process, Selector::processDevices, Scope::input)) {
            // Devices whose UID cannot be read are left out of the list.
            if (auto uid = stringProperty(device, Selector::deviceUID)) user.deviceUIDs.push_back(std::move(*uid));
        }
        user.bundleID = stringProperty(process, Selector::processBundleID);
        user.name = processName(user.pid, stringProperty(process, Selector::processApplicationName));
        users.push_back(std::move(user));
    }
    return users;
}

// Walks components left to right and returns the first that ends in ".app", which makes it the
// outermost: "/Applications/Foo.app/Contents/Bar.app/x" gives "Foo". A trailing slash produces an
// empty last component, which is skipped.
std::optional<std::string> bundleNameFromPath(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto component = path.substr(start, end - start);
        if (!component.empty() && component.ends_with(".app")) {
            return std::string(component.substr(0, component.size() - 4));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string processName(std::int32_t pid, const std::optional<std::string>& applicationName) {
    // Paths and short names are bytes, not text: the kernel cuts a short name at
    // 15 bytes, which can split a character. Repaired here, a name can always be
    // shown, stored and written into a history record.
    const auto path = ProcessInfo::executablePath(pid);
    // A matching desktop entry wins even over the name the audio streams give.
    if (path)
        if (auto name = DesktopEntries::shared().cachedNameFor(*path)) return Text::repairedUTF8(*name);
    if (applicationName && !applicationName->empty()) return Text::repairedUTF8(*applicationName);
    if (path)
        if (auto name = bundleNameFromPath(*path)) return Text::repairedUTF8(*name);
    if (auto name = ProcessInfo::shortName(pid)) return Text::repairedUTF8(*name);
    return "pid " + std::to_string(pid);
}

} // namespace talvane::InputUsers
