/*
 * Holds the process-wide audio backend behind a mutex, starting with an empty world, and gives the
 * data-size query a default built on a full read.
 */
#include "platform/soundserver/AudioHardware.hpp"

#include "platform/soundserver/EmptyAudioHardware.hpp"

#include <mutex>

namespace talvane::hal {

Status AudioHardware::getPropertyDataSize(ObjectID object, const PropertyAddress& address,
                                          const PropertyQualifier& qualifier, std::uint32_t& size) {
    PropertyValue value;
    const Status status = getProperty(object, address, qualifier, value);
    // The size comes from reading the whole value, so it costs a getProperty and leaves size
    // unchanged on failure.
    if (status == StatusCode::ok) size = byteSize(value);
    return status;
}

namespace {
std::mutex installed_mutex;
std::shared_ptr<AudioHardware>& installed() {
    static std::shared_ptr<AudioHardware> backend = std::make_shared<EmptyAudioHardware>();
    return backend;
}
} // namespace

std::shared_ptr<AudioHardware> hardware() {
    std::lock_guard lock(installed_mutex);
    return installed();
}

std::shared_ptr<AudioHardware> install(std::shared_ptr<AudioHardware> backend) {
    std::lock_guard lock(installed_mutex);
    // A null backend becomes a fresh empty world, so hardware() never hands out null.
    if (!backend) backend = std::make_shared<EmptyAudioHardware>();
    auto previous = std::move(installed());
    installed() = std::move(backend);
    return previous;
}

} // namespace talvane::hal
