#pragma once

#include <cstdint>

namespace talvane::hal {

// One buffer of an IO callback: interleaved 32-bit float frames of
// `numberChannels` channels, `dataByteSize` bytes at `data`.
struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// The buffers of one IO callback. The backend owns the memory; it is valid only
// during the callback. Plain pointers, so the IO thread never allocates.
struct AudioBufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer* buffers = nullptr;
};

} // namespace talvane::hal
