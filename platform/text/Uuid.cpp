/*
 * Creates, parses and prints 128-bit identifiers held as 16 bytes. random() fills the bytes from
 * getrandom and stamps the version and variant bits. parse() and text() convert between the bytes
 * and the dashed 36-character hexadecimal form, and the hash reads the bytes as a string.
 */
#include "platform/text/Uuid.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <sys/random.h>

namespace talvane {

namespace {

constexpr std::size_t textLength = 36;

// These are the positions of the four dashes in the 8-4-4-4-12 layout.
bool isDash(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Uuid id;
    std::size_t filled = 0;
    while (filled < id.bytes.size()) {
        // getrandom may return fewer bytes than asked, or fail with EINTR; the loop retries until
        // all 16 bytes are filled.
        const ssize_t n = getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No kernel randomness means no identifier can be trusted to be unique.
            throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
        }
    }
    // The high nibble of byte 6 becomes 4 (version 4), and the top two bits of byte 8 become 10
    // (variant 1). That leaves 122 random bits.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != textLength) return std::nullopt;
    Uuid id;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < textLength; ++i) {
        if (isDash(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        auto& byte = id.bytes[nibble / 2];
        // Even nibbles set the high half of a byte and odd ones add the low half: "3f" gives 0x30,
        // then 0x3F.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
        ++nibble;
    }
    return id;
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(textLength);
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (b == 4 || b == 6 || b == 8 || b == 10) out += '-';
        out += digits[bytes[b] >> 4];
        out += digits[bytes[b] & 0x0F];
    }
    return out;
}

} // namespace talvane

std::size_t std::hash<talvane::Uuid>::operator()(const talvane::Uuid& id) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}
