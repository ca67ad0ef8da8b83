#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <span>
#include <string_view>

class QPainter;

// The interface names its pictograms by symbol names ("mic.slash.fill",
// "checkmark.circle.fill"). This layer draws each as a glyph of the Material
// Design Icons font (Debian's fonts-materialdesignicons-webfont, 1.6.50).
namespace talvane::Symbols {

// Two symbols have no glyph of their own in the font: they are drawn as a
// related glyph with a painted ring around it or a stroke across it.
enum class Decoration { none, ring, slash };

struct Glyph {
    std::string_view glyphName; // the icon's name in the font's own list
    char32_t codepoint = 0;
    Decoration decoration = Decoration::none;

    bool operator==(const Glyph&) const = default;
};

struct Entry {
    std::string_view symbol;
    Glyph glyph;
};

// Every symbol name the interface uses, with its glyph.
std::span<const Entry> table();

// The glyph of a symbol name; none for a name the table does not know.
std::optional<Glyph> glyph(std::string_view symbol);

// Glyphs are drawn this much larger than the symbol size asked for, so that
// they stand as tall beside text as the symbols they replace.
inline constexpr double glyphScale = 1.2;

// The font file, and the family it registers (loaded on first use; needs a
// QGuiApplication). Empty when the file could not be loaded.
inline constexpr const char* fontFile =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";
QString family();

// Draws the symbol centred in `box` in `color`, at `size` (the symbol size in
// device-independent pixels, before glyphScale). A name without a glyph draws
// nothing and returns false.
bool draw(QPainter& painter, std::string_view symbol, const QRectF& box, const QColor& color, double size);

} // namespace talvane::Symbols
