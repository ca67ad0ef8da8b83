#include "platform/windows/PointerPresses.hpp"

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace talvane {

struct PointerPresses::Private {
    xcb_connection_t* c = nullptr;
    std::uint8_t opcode = 0;
    ~Private() {
        if (c != nullptr) xcb_disconnect(c);
    }
};

std::unique_ptr<PointerPresses> PointerPresses::open() {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    auto p = std::make_unique<Private>();
    int screenNumber = 0;
    p->c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(p->c) != 0) return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(p->c, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) return nullptr;
    p->opcode = extension->major_opcode;
    // Raw events need XInput 2.0; the server must hear which version we speak.
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(p->c, xcb_input_xi_query_version(p->c, 2, 0), nullptr);
    const bool two = version != nullptr && version->major_version >= 2;
    std::free(version);
    if (!two) return nullptr;

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(p->c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return nullptr;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_generic_error_t* error =
        xcb_request_check(p->c, xcb_input_xi_select_events_checked(p->c, it.data->root, 1, &select.head));
    const bool selected = error == nullptr;
    std::free(error);
    if (!selected) return nullptr;
    return std::unique_ptr<PointerPresses>(new PointerPresses(std::move(p)));
}

PointerPresses::PointerPresses(std::unique_ptr<Private> p) : p_(std::move(p)) {}

PointerPresses::~PointerPresses() = default;

int PointerPresses::fd() const { return xcb_get_file_descriptor(p_->c); }

int PointerPresses::takePresses() {
    int presses = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(p_->c)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension == p_->opcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                if (press->detail >= 1 && press->detail <= 3) ++presses;
            }
        }
        std::free(event);
    }
    return presses;
}

} // namespace talvane
