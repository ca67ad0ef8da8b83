#include "platform/soundserver/Codes.hpp"

namespace talvane::hal {

std::string codeText(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return text;
}

} // namespace talvane::hal
