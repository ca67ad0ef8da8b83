#pragma once

#include <cstdint>

namespace talvane {

// One buffer of an IO callback: interleaved 32-bit floats with their own
// channel count. `data` may be null (a stream the server left out).
struct AudioBufferView {
  std::uint32_t channelCount = 0;
  std::uint32_t byteSize = 0;
  float* data = nullptr;

  bool operator==(const AudioBufferView&) const = default;
};

}  // namespace talvane
