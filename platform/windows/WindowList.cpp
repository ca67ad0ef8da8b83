#include "platform/windows/WindowList.hpp"

#include "platform/process/ProcessInfo.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace talvane::WindowList {

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Connection() {
        if (std::getenv("DISPLAY") == nullptr) return;
        int screenNumber = 0;
        c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem > 0) root = it.data->root;
    }
    ~Connection() {
        if (c != nullptr) xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    explicit operator bool() const { return c != nullptr && root != 0; }

    xcb_atom_t atom(const char* name) const {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // The 32-bit values of a window's property; empty when it has none.
    std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1 << 16), nullptr));
        if (!reply || reply->format != 32 || reply->type != type) return {};
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get()) / 4;
        return {data, data + std::max(length, 0)};
    }
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

} // namespace

std::vector<Window> windows() {
    const Connection x;
    if (!x) return {};
    const xcb_atom_t window = XCB_ATOM_WINDOW;
    std::vector<std::uint32_t> clients = x.values(x.root, x.atom("_NET_CLIENT_LIST_STACKING"), window);
    if (clients.empty()) clients = x.values(x.root, x.atom("_NET_CLIENT_LIST"), window);
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    const xcb_atom_t typeAtom = x.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t stateAtom = x.atom("_NET_WM_STATE");
    const xcb_atom_t hidden = x.atom("_NET_WM_STATE_HIDDEN");

    std::vector<Window> out;
    // The stacking list runs from the bottom up.
    std::reverse(clients.begin(), clients.end());
    for (const xcb_window_t id : clients) {
        const std::vector<std::uint32_t> pid = x.values(id, pidAtom, XCB_ATOM_CARDINAL);
        if (pid.empty() || pid.front() == 0) continue;
        const std::vector<std::uint32_t> types = x.values(id, typeAtom, XCB_ATOM_ATOM);
        if (!types.empty() && types.front() != normal) continue;
        const std::vector<std::uint32_t> states = x.values(id, stateAtom, XCB_ATOM_ATOM);
        if (std::find(states.begin(), states.end(), hidden) != states.end()) continue;
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, id), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr));
        const Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, id, x.root, 0, 0), nullptr));
        if (!geometry || !origin) continue;
        out.push_back({static_cast<std::int32_t>(pid.front()),
                       {origin->dst_x, origin->dst_y, geometry->width, geometry->height}});
    }
    return out;
}

std::optional<Rect> largestOf(const std::vector<Window>& windows, const std::vector<std::int32_t>& pids) {
    std::optional<Rect> best;
    long long bestArea = -1;
    for (const Window& w : windows) {
        if (std::find(pids.begin(), pids.end(), w.pid) == pids.end()) continue;
        const long long area = static_cast<long long>(w.frame.width) * w.frame.height;
        if (area > bestArea) {
            bestArea = area;
            best = w.frame;
        }
    }
    return best;
}

std::vector<Process> processes() {
    std::vector<Process> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string file = entry.path().filename().string();
        if (file.empty() || !std::all_of(file.begin(), file.end(), [](unsigned char ch) { return std::isdigit(ch); }))
            continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0) continue;
        Process p;
        p.pid = static_cast<std::int32_t>(std::strtol(file.c_str(), nullptr, 10));
        p.uid = info.st_uid;
        p.name = ProcessInfo::shortName(p.pid).value_or("");
        if (const auto path = ProcessInfo::executablePath(p.pid))
            p.executable = std::filesystem::path(*path).filename().string();
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::int32_t> processesNamed(const std::vector<Process>& processes, const std::string& name,
                                         std::uint32_t uid) {
    std::vector<std::int32_t> out;
    const std::string wanted = lower(name);
    if (wanted.empty()) return out;
    for (const Process& p : processes)
        if (p.uid == uid && (lower(p.name) == wanted || lower(p.executable) == wanted)) out.push_back(p.pid);
    return out;
}

void showOnAllDesktops(std::uint32_t window) {
    const Connection x;
    if (!x || window == 0) return;
    const xcb_atom_t desktop = x.atom("_NET_WM_DESKTOP");
    const xcb_atom_t state = x.atom("_NET_WM_STATE");
    const xcb_atom_t sticky = x.atom("_NET_WM_STATE_STICKY");
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    // Before mapping the window manager reads the properties; after, it
    // listens for requests on the root window.
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // The last set value tells the window manager a normal application asks.
    const auto send = [&](xcb_atom_t type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(x.c, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    };
    constexpr std::uint32_t application = 1;
    constexpr std::uint32_t add = 1;
    send(desktop, {allDesktops, application, 0, 0, 0});
    send(state, {add, sticky, 0, application, 0});
    xcb_flush(x.c);
    const Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
}

} // namespace talvane::WindowList
