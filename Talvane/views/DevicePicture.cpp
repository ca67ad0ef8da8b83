/*
 * Chooses and draws a small picture for an audio input device. kind() sorts a device into a
 * DeviceKind from its transport and lowercased name. image() first asks the replaceable icon-name
 * lookup for virtual, aggregate and other devices, then tries the icon theme's name for the kind.
 * artwork() keeps that image-or-symbol result per uid, name and transport in a process-wide map
 * that keepOnly() trims by uid. paint() draws the cached image, or a symbol when there is none or
 * when symbolsOnly is set, and draws the no-microphone symbol when there is no device.
 */
#include "Talvane/views/DevicePicture.hpp"

#include "Talvane/views/Theme.hpp"
#include "capture/AudioDevices.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QPainter>

#include <algorithm>
#include <map>
#include <tuple>

namespace talvane {

namespace {

using Key = std::tuple<std::string, std::string, Transport>;

// A function-local static, built on first use and shared by every call; nothing here locks it.
std::map<Key, DeviceArtwork>& cache() {
    static std::map<Key, DeviceArtwork> entries;
    return entries;
}

DevicePicture::IconNames& iconNames() {
    // By default the lookup asks AudioDevices::iconURL for the uid; setIconNames replaces it.
    static DevicePicture::IconNames names = [](const std::string& uid) { return AudioDevices::iconURL(uid); };
    return names;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string lower(const std::string& s) {
    // Each char goes through unsigned char so bytes above 127 never reach std::tolower as negative
    // values, which it does not accept.
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<QIcon> themed(const std::string& name) {
    const QString n = QString::fromStdString(name);
    // An empty name, or one the current theme lacks, gives nullopt so callers fall back to a
    // symbol instead of a blank icon.
    if (n.isEmpty() || !QIcon::hasThemeIcon(n)) return std::nullopt;
    return QIcon::fromTheme(n);
}

} // namespace

// Matching is by lowercase substring, so order matters: "airpods max" and "airpods pro" are tested
// before plain "airpods", which would match them too; "My AirPods Pro" gives airpodsPro.
DeviceKind DevicePicture::kind(const DeviceFacts& device) {
    const std::string n = lower(device.name);
    switch (device.transport) {
        case Transport::builtIn:
            return contains(n, "macbook") ? DeviceKind::laptop : DeviceKind::desktop;
        case Transport::bluetooth:
            if (contains(n, "airpods max")) return DeviceKind::airpodsMax;
            if (contains(n, "airpods pro")) return DeviceKind::airpodsPro;
            if (contains(n, "airpods")) return DeviceKind::airpods;
            if (contains(n, "beats")) return DeviceKind::beats;
            return DeviceKind::headphones;
        case Transport::virtual_:
        case Transport::aggregate:
            return DeviceKind::virtual_;
        case Transport::continuity:
            return contains(n, "ipad") ? DeviceKind::ipad : DeviceKind::iphone;
        case Transport::usb:
        case Transport::other:
            break;
    }
    // USB and other devices are judged by name alone: "USB Camera Headset" matches "cam" first and
    // becomes webcam, "USB Headset" becomes headphones, anything else mic.
    if (contains(n, "cam")) return DeviceKind::webcam;
    if (contains(n, "headset") || contains(n, "headphone")) return DeviceKind::headphones;
    return DeviceKind::mic;
}

std::string_view DevicePicture::symbol(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::desktop:
            return "desktopcomputer";
        case DeviceKind::laptop:
            return "laptopcomputer";
        case DeviceKind::airpodsMax:
            return "airpodsmax";
        case DeviceKind::airpodsPro:
            return "airpodspro";
        case DeviceKind::airpods:
            return "airpods";
        case DeviceKind::beats:
        case DeviceKind::headphones:
            return "headphones";
        case DeviceKind::iphone:
            return "iphone";
        case DeviceKind::ipad:
            return "ipad";
        case DeviceKind::webcam:
            return "web.camera";
        case DeviceKind::virtual_:
            return "waveform.circle";
        case DeviceKind::mic:
            return "mic";
    }
    // Reached only for a value outside the enumerators; it falls back to the plain mic symbol.
    return "mic";
}

std::optional<std::string_view> DevicePicture::themeIcon(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::desktop:
            return "computer";
        case DeviceKind::laptop:
            return "computer-laptop";
        case DeviceKind::airpodsMax:
        case DeviceKind::airpodsPro:
        case DeviceKind::airpods:
        case DeviceKind::beats:
            return "audio-headphones";
        case DeviceKind::iphone:
        case DeviceKind::ipad:
            return "phone";
        case DeviceKind::headphones:
        case DeviceKind::webcam:
        case DeviceKind::virtual_:
        case DeviceKind::mic:
            break;
    }
    // These kinds have no theme name, so image() gives none and artwork() uses the kind's symbol.
    return std::nullopt;
}

std::optional<QIcon> DevicePicture::image(const DeviceFacts& device) {
    const Transport t = device.transport;
    // A name the sound server gives but the theme lacks falls through to the kind's own theme
    // icon.
    if (t == Transport::virtual_ || t == Transport::aggregate || t == Transport::other) {
        if (const auto name = iconNames()(device.uid))
            if (auto icon = themed(*name)) return icon;
    }
    const auto name = themeIcon(kind(device));
    if (!name) return std::nullopt;
    return themed(std::string(*name));
}

DeviceArtwork DevicePicture::artwork(const DeviceFacts& device) {
    auto& entries = cache();
    const Key key{device.uid, device.name, device.transport};
    // The key holds name and transport as well as uid, so a renamed device gets a new entry;
    // keepOnly() matches uid only, so the old entry stays while that uid is present.
    if (const auto found = entries.find(key); found != entries.end()) return found->second;
    DeviceArtwork art;
    art.image = image(device);
    // The symbol is filled only when there is no image, so an empty symbol marks artwork drawn
    // from its image.
    if (!art.image) art.symbol = std::string(symbol(kind(device)));
    entries.emplace(key, art);
    return art;
}

void DevicePicture::keepOnly(const std::vector<std::string>& present) {
    std::erase_if(cache(), [&](const auto& entry) {
        // Each entry is kept only if its uid appears in present; the linear search costs entries
        // times uids.
        return std::find(present.begin(), present.end(), std::get<0>(entry.first)) == present.end();
    });
}

std::size_t DevicePicture::cacheSize() { return cache().size(); }

void DevicePicture::setIconNames(IconNames names) { iconNames() = std::move(names); }

void DevicePicture::paint(QPainter& painter, const QRectF& box, const std::optional<DeviceFacts>& device,
                          Appearance appearance, bool symbolsOnly) {
    // The square is centred in the box with the shorter side: a 40×24 box at the origin gives the
    // square (8, 0, 24, 24).
    const double size = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    std::string symbolName = "mic.slash";
    if (device) {
        if (symbolsOnly) {
            symbolName = std::string(symbol(kind(*device)));
        } else {
            const DeviceArtwork art = artwork(*device);
            if (art.image) {
                // The pixmap is asked for at the screen's pixel ratio so it stays sharp on dense
                // displays; with no paint device the ratio is 1.
                const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
                const QPixmap pixmap = art.image->pixmap(QSize(static_cast<int>(size), static_cast<int>(size)), ratio);
                if (!pixmap.isNull()) {
                    // Scaled to fit, its shape kept.
                    QSizeF shown = pixmap.deviceIndependentSize();
                    shown.scale(square.size(), Qt::KeepAspectRatio);
                    const QRectF target(square.center().x() - shown.width() / 2,
                                        square.center().y() - shown.height() / 2, shown.width(), shown.height());
                    painter.save();
                    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
                    painter.restore();
                    return;
                }
            }
            // A cached image that gave a null pixmap has an empty symbol, so the symbol is worked
            // out again from the kind.
            symbolName = art.symbol.empty() ? std::string(symbol(kind(*device))) : art.symbol;
        }
    }
    // The symbol is 0.42 of the square's side in the speakToTest colour: a 24-point square gives
    // about a 10-point symbol.
    Symbols::draw(painter, symbolName, square, Theme::levelColor(VerdictLevel::speakToTest, appearance), 0.42 * size);
}

} // namespace talvane
