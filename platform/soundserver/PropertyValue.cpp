/*
 * Computes a value's record size by visiting the variant with one overload for each alternative.
 * Fixed kinds return constants, list kinds grow with their element count, and an empty variant
 * sizes to 0. For example, a stream configuration of three buffers gives 8 + 16×3 = 56, and a
 * usage of two streams gives 12 + 4×2 = 20.
 */
#include "platform/soundserver/PropertyValue.hpp"

namespace talvane::hal {

std::uint32_t byteSize(const PropertyValue& value) {
    struct Size {
        std::uint32_t operator()(std::monostate) const { return 0; }
        std::uint32_t operator()(std::uint32_t) const { return 4; }
        std::uint32_t operator()(std::int32_t) const { return 4; }
        std::uint32_t operator()(float) const { return 4; }
        std::uint32_t operator()(double) const { return 8; }
        std::uint32_t operator()(const std::string&) const { return 8; }
        std::uint32_t operator()(const std::vector<ObjectID>& ids) const {
            return static_cast<std::uint32_t>(4 * ids.size());
        }
        std::uint32_t operator()(const StreamConfiguration& c) const {
            return static_cast<std::uint32_t>(8 + 16 * c.channelsPerBuffer.size());
        }
        std::uint32_t operator()(const ValueRange&) const { return 16; }
        std::uint32_t operator()(const StreamUsage& u) const {
            return static_cast<std::uint32_t>(12 + 4 * u.streamIsOn.size());
        }
        std::uint32_t operator()(const StreamDescription&) const { return 40; }
    };
    return std::visit(Size{}, value);
}

} // namespace talvane::hal
