#include "platform/windows/DesktopSelections.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace talvane {

struct DesktopSelections::Private {
    xcb_connection_t* c = nullptr;
    std::uint8_t firstEvent = 0;
    xcb_atom_t compositor = XCB_ATOM_NONE;
    xcb_atom_t tray = XCB_ATOM_NONE;
    ~Private() {
        if (c != nullptr) xcb_disconnect(c);
    }
};

namespace {

xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

bool owned(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool result = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return result;
}

} // namespace

std::unique_ptr<DesktopSelections> DesktopSelections::open() {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    auto p = std::make_unique<Private>();
    int screenNumber = 0;
    p->c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(p->c) != 0) return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(p->c, &xcb_xfixes_id);
    if (extension == nullptr || extension->present == 0) return nullptr;
    p->firstEvent = extension->first_event;
    // Selection events need XFixes 1.0 or later; the server must hear which version we speak.
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(p->c, xcb_xfixes_query_version(p->c, 1, 0), nullptr);
    const bool known = version != nullptr && version->major_version >= 1;
    std::free(version);
    if (!known) return nullptr;

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(p->c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return nullptr;
    const std::string screen = std::to_string(screenNumber);
    p->compositor = intern(p->c, "_NET_WM_CM_S" + screen);
    p->tray = intern(p->c, "_NET_SYSTEM_TRAY_S" + screen);
    if (p->compositor == XCB_ATOM_NONE || p->tray == XCB_ATOM_NONE) return nullptr;
    // A window of our own receives the events; the root window is the desktop's.
    const xcb_window_t window = xcb_generate_id(p->c);
    xcb_create_window(p->c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t mask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                               XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                               XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    xcb_xfixes_select_selection_input(p->c, window, p->compositor, mask);
    xcb_xfixes_select_selection_input(p->c, window, p->tray, mask);
    std::unique_ptr<DesktopSelections> result(new DesktopSelections(std::move(p)));
    // Asked after subscribing: an owner that comes in between is seen by the events.
    result->ask();
    return result;
}

DesktopSelections::DesktopSelections(std::unique_ptr<Private> p) : p_(std::move(p)) {}

DesktopSelections::~DesktopSelections() = default;

int DesktopSelections::fd() const { return xcb_get_file_descriptor(p_->c); }

void DesktopSelections::ask() {
    compositor_ = owned(p_->c, p_->compositor);
    tray_ = owned(p_->c, p_->tray);
}

bool DesktopSelections::takeChanges() {
    bool notified = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(p_->c)) {
        if ((event->response_type & 0x7f) == p_->firstEvent + XCB_XFIXES_SELECTION_NOTIFY) notified = true;
        std::free(event);
    }
    if (!notified) return false;
    const bool compositor = compositor_;
    const bool tray = tray_;
    // The events only say that something happened; the owners say what holds now.
    ask();
    return compositor != compositor_ || tray != tray_;
}

} // namespace talvane
