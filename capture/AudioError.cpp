#include "capture/AudioError.hpp"

namespace talvane {

namespace {

std::string describe(const std::string& operation, std::int32_t status) {
    std::string text = operation + " failed: OSStatus " + std::to_string(status);
    const auto bits = static_cast<std::uint32_t>(status);
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((bits >> shift) & 0xff);
        const bool fits =
            (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == ' ';
        if (!fits) return text;
        code += static_cast<char>(byte);
    }
    return text + " '" + code + "'";
}

} // namespace

AudioError::AudioError(std::string operation_, std::int32_t status_)
    : operation(std::move(operation_)), status(status_), text_(describe(operation, status)) {}

std::string AudioError::description() const { return describe(operation, status); }

std::string AudioError::setPropertyOperation(std::uint32_t selector) {
    return "AudioObjectSetPropertyData(" + std::to_string(selector) + ")";
}

} // namespace talvane
