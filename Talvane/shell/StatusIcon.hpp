#pragma once

#include "core/diagnosis/VerdictLevel.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>
#include <string_view>

namespace talvane {

// The status icon: a microphone in the level's colour, an alert mark when the
// microphone is poor and a red dot while recording. Tray hosts never recolour
// our pixmaps, and whether the bar is dark can only be guessed: the
// monochrome parts are drawn light where the bar is taken to be dark and
// near-black elsewhere, and every part carries a halo in the other colour,
// so the icon stands out on a bar of either kind.
namespace StatusIcon {

// The drawing's own size: every coordinate below is in these units.
inline constexpr double designSize = 18;
// The sizes the icon is drawn at for the tray host to pick from.
inline constexpr int sizes[] = {16, 22, 24, 32, 48};

struct Look {
    std::optional<QColor> tint; // none: the capsule is an outline
    bool alert = false;         // the alert mark over a tinted capsule
    bool recording = false;     // the red dot
    bool darkBar = false;       // the bar the icon sits on is dark
    double opacity = 1;         // the flash and blink animations' step

    bool operator==(const Look&) const = default;
};

// Whether the icon sits on a dark bar: with a dark appearance, and on GNOME,
// whose top bar is dark whatever the appearance. `currentDesktop` is
// XDG_CURRENT_DESKTOP (a colon-separated list).
bool barIsDark(Appearance appearance, std::string_view currentDesktop);
// The colour of the outline, the stand and the base.
QColor partsColor(bool darkBar);
// The colour of the halo around the parts (the other one), and how opaque it is.
QColor haloColor(bool darkBar);
inline constexpr int haloAlpha = 230;
// The width of the rim around a tinted capsule, in the drawing's units.
inline constexpr double rimWidth = 0.8;
// The look of a level: no tint while idle, the level's colour otherwise, the
// alert mark when poor.
Look look(VerdictLevel level, bool recording, bool darkBar);

// The icon at `pixels` x `pixels`, transparent around the drawing.
QImage draw(const Look& look, int pixels);
// The icon at every size of `sizes`.
QIcon icon(const Look& look);

} // namespace StatusIcon
} // namespace talvane
