#pragma once

#include "core/measurement/SoundWindow.hpp"

#include <span>
#include <vector>

namespace talvane {

// Tags the sounds around the user. The analyser hands it every mono frame it
// measures and gets back the one-second windows that frame completed (usually
// none). Called on the analysis queue only.
class SoundTagging {
public:
    virtual ~SoundTagging() = default;
    virtual std::vector<SoundWindow> feed(std::span<const float> samples) = 0;
};

} // namespace talvane
