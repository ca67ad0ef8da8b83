#pragma once

#include "core/diagnosis/DeviceFacts.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QIcon>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace talvane {

// The picture kinds of a microphone, guessed from its transport and name.
enum class DeviceKind {
    desktop,
    laptop,
    airpodsMax,
    airpodsPro,
    airpods,
    beats,
    headphones,
    iphone,
    ipad,
    webcam,
    virtual_,
    mic
};

// What a device is drawn with: a picture from the desktop's icon theme, or a symbol.
struct DeviceArtwork {
    std::optional<QIcon> image;
    std::string symbol; // when there is no image
};

// A small picture of an input device: the desktop's icon for that kind of
// device when its icon theme has one (the icon the sound server names for a
// virtual device, a computer, a headset, a phone), else a symbol that fits the
// kind. The result is worked out once per device and kept while the device
// is around. Main thread only.
struct DevicePicture {
    static DeviceKind kind(const DeviceFacts& device);
    static std::string_view symbol(DeviceKind kind);
    // The desktop icon-theme name standing for the kind's own picture; none for
    // kinds that are drawn as symbols (USB microphones, cameras, headsets).
    static std::optional<std::string_view> themeIcon(DeviceKind kind);
    // The device's picture from the icon theme, when the theme has it.
    static std::optional<QIcon> image(const DeviceFacts& device);
    // The cached artwork of a device (image, else symbol).
    static DeviceArtwork artwork(const DeviceFacts& device);
    // Drops what is kept for devices not in `present` (uids).
    static void keepOnly(const std::vector<std::string>& present);
    static std::size_t cacheSize();

    // The sound server's icon name of a device (virtual, aggregate and other
    // devices only); replaceable for tests.
    using IconNames = std::function<std::optional<std::string>(const std::string& uid)>;
    static void setIconNames(IconNames names);

    // Draws the picture of `device` (none: the no-microphone symbol) in the
    // square `box`. `symbolsOnly` (snapshots, tests) never asks the icon theme.
    static void paint(QPainter& painter, const QRectF& box, const std::optional<DeviceFacts>& device,
                      Appearance appearance, bool symbolsOnly);
};

} // namespace talvane
