#pragma once

namespace talvane {

// The two looks every colour of the interface is defined for. Colours take the
// appearance as an argument, so one process can draw both (the image sheets do).
enum class Appearance { light, dark };

} // namespace talvane
