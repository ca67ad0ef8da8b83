/*
 * Turns codes into text: four-character codes into their characters, and statuses into the sound
 * server's error wording through pa_strerror.
 */
#include "platform/soundserver/Codes.hpp"

#include <pulse/def.h>
#include <pulse/error.h>

namespace talvane::hal {

std::string codeText(std::uint32_t code) {
    std::string text(4, ' ');
    // Byte i is taken from the high end down, so the first character is the most significant byte,
    // as fourCC packs it.
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return text;
}

std::string statusText(Status status) {
    // Statuses with no server counterpart, such as unspecified, keep the unknown-error text.
    int error = PA_ERR_UNKNOWN;
    switch (status) {
        case StatusCode::ok:
            error = PA_OK;
            break;
        case StatusCode::badObject:
        case StatusCode::badDevice:
            error = PA_ERR_NOENTITY;
            break;
        case StatusCode::notRunning:
            error = PA_ERR_CONNECTIONREFUSED;
            break;
        case StatusCode::unknownProperty:
        case StatusCode::illegalOperation:
        case StatusCode::unsupported:
            error = PA_ERR_NOTSUPPORTED;
            break;
        case StatusCode::badPropertySize:
            error = PA_ERR_INVALID;
            break;
        case StatusCode::unspecified:
            break;
        default:
            // The backend passes the server's own error numbers through.
            if (status > 0 && status < PA_ERR_MAX) error = status;
            break;
    }
    const char* text = pa_strerror(error);
    // A null from pa_strerror falls back to a fixed text.
    return text ? text : "Unknown error code";
}

} // namespace talvane::hal
