/*
 * Builds the capture layer's one error: a readable operation and the sound server's status, joined
 * once into the text what() returns.
 */
#include "capture/AudioError.hpp"

#include "platform/soundserver/Codes.hpp"

namespace talvane {

namespace {

std::string describe(const std::string& operation, std::int32_t status) {
    return operation + " (" + hal::statusText(status) + ")";
}

} // namespace

// text_ is built from the members operation and status, which are declared before it and so are
// already set.
AudioError::AudioError(std::string operation_, std::int32_t status_)
    : operation(std::move(operation_)), status(status_), text_(describe(operation, status)) {}

std::string AudioError::description() const { return describe(operation, status); }

// Example: volumeDecibels gives "the sound server refused to change the input volume"; unlisted
// selectors give "a device setting".
std::string AudioError::setPropertyOperation(std::uint32_t selector) {
    const char* what = "a device setting";
    switch (selector) {
        case hal::Selector::defaultInput:
            what = "the default input";
            break;
        case hal::Selector::defaultOutput:
            what = "the default output";
            break;
        case hal::Selector::mute:
            what = "the input mute";
            break;
        case hal::Selector::volumeScalar:
        case hal::Selector::volumeDecibels:
            what = "the input volume";
            break;
        case hal::Selector::nominalSampleRate:
            what = "the sample rate";
            break;
        case hal::Selector::ioProcStreamUsage:
            what = "the channels to record";
            break;
        default:
            break;
    }
    return std::string("the sound server refused to change ") + what;
}

} // namespace talvane
