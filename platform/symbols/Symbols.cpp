/*
 * Maps the interface's symbol names to glyphs of an icon font and paints them with QPainter.
 * glyph() looks a name up in the fixed entries table. family() registers the font file once per
 * process and returns its family. draw() needs both: it renders the glyph's code point as centred
 * text in that family, then paints a ring or a diagonal stroke for decorated entries. Several
 * symbol names share one glyph, and draw leaves the painter's state as it found it.
 */
#include "platform/symbols/Symbols.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace talvane::Symbols {

namespace {

// Code points as the font's own icon list gives them for 1.6.50.
constexpr Entry entries[] = {
    {"lock.fill", {"lock", 0xF33E, Decoration::none}},
    {"mic.badge.xmark", {"microphone-variant-off", 0xF371, Decoration::none}},
    {"mic.slash.fill", {"microphone-off", 0xF36D, Decoration::none}},
    {"mic.slash", {"microphone-off", 0xF36D, Decoration::none}},
    {"waveform.slash", {"pulse", 0xF430, Decoration::slash}},
    {"exclamationmark.triangle.fill", {"alert", 0xF026, Decoration::none}},
    {"phone.fill", {"phone", 0xF3F2, Decoration::none}},
    {"phone", {"phone", 0xF3F2, Decoration::none}},
    {"speaker.wave.1.fill", {"volume-low", 0xF57F, Decoration::none}},
    {"speaker.wave.2", {"volume-medium", 0xF580, Decoration::none}},
    {"speaker.wave.3.fill", {"volume-high", 0xF57E, Decoration::none}},
    {"speaker.wave.1", {"speaker", 0xF4C3, Decoration::none}},
    {"mouth.fill", {"face-profile", 0xF644, Decoration::none}},
    {"dot.radiowaves.left.and.right", {"access-point", 0xF002, Decoration::none}},
    {"keyboard", {"keyboard", 0xF30C, Decoration::none}},
    {"person.2.wave.2.fill", {"account-multiple", 0xF00E, Decoration::none}},
    {"aqi.medium", {"blur", 0xF0B5, Decoration::none}},
    {"bolt.fill", {"flash", 0xF241, Decoration::none}},
    {"waveform", {"pulse", 0xF430, Decoration::none}},
    {"waveform.circle", {"pulse", 0xF430, Decoration::ring}},
    {"arrow.left.arrow.right", {"swap-horizontal", 0xF4E1, Decoration::none}},
    {"checkmark.circle.fill", {"check-circle", 0xF5E0, Decoration::none}},
    {"checkmark", {"check", 0xF12C, Decoration::none}},
    {"checkmark.seal.fill", {"seal", 0xF47A, Decoration::none}},
    {"mic", {"microphone-outline", 0xF36E, Decoration::none}},
    {"mic.fill", {"microphone", 0xF36C, Decoration::none}},
    {"ear", {"voice", 0xF5CB, Decoration::none}},
    {"xmark.circle.fill", {"close-circle", 0xF159, Decoration::none}},
    {"xmark", {"close", 0xF156, Decoration::none}},
    {"trash", {"delete", 0xF1C0, Decoration::none}},
    {"externaldrive.badge.exclamationmark", {"disk-alert", 0xF1D1, Decoration::none}},
    {"record.circle", {"record", 0xF44A, Decoration::none}},
    {"exclamationmark.octagon.fill", {"alert-octagon", 0xF029, Decoration::none}},
    {"exclamationmark.arrow.circlepath", {"sync-alert", 0xF4E7, Decoration::none}},
    {"headphones", {"headphones", 0xF2CB, Decoration::none}},
    {"timer", {"timer", 0xF51B, Decoration::none}},
    {"list.bullet.rectangle", {"view-list", 0xF572, Decoration::none}},
    {"list.bullet", {"format-list-bulleted", 0xF279, Decoration::none}},
    {"pin.fill", {"pin", 0xF403, Decoration::none}},
    {"pin", {"pin-off", 0xF404, Decoration::none}},
    {"ellipsis.circle", {"dots-horizontal", 0xF1D8, Decoration::ring}},
    {"stop.circle", {"stop-circle-outline", 0xF667, Decoration::none}},
    {"stop.fill", {"stop", 0xF4DB, Decoration::none}},
    {"hand.raised.fill", {"volume-off", 0xF581, Decoration::none}},
    {"graduationcap", {"school", 0xF474, Decoration::none}},
    {"graduationcap.fill", {"school", 0xF474, Decoration::none}},
    {"info.circle.fill", {"information", 0xF2FC, Decoration::none}},
    {"clock", {"clock", 0xF150, Decoration::none}},
    {"clock.arrow.circlepath", {"history", 0xF2DA, Decoration::none}},
    {"questionmark.circle", {"help-circle-outline", 0xF625, Decoration::none}},
    {"chevron.down", {"chevron-down", 0xF140, Decoration::none}},
    {"phone.bubble", {"phone-in-talk", 0xF3F6, Decoration::none}},
    {"phone.connection", {"phone-in-talk", 0xF3F6, Decoration::none}},
    {"hand.thumbsup.fill", {"thumb-up", 0xF513, Decoration::none}},
    {"equal.circle.fill", {"equal-box", 0xF1FD, Decoration::none}},
    {"play.fill", {"play", 0xF40A, Decoration::none}},
    {"pause.fill", {"pause", 0xF3E4, Decoration::none}},
    {"square.and.arrow.down", {"download", 0xF1DA, Decoration::none}},
    {"desktopcomputer", {"desktop-tower", 0xF1C5, Decoration::none}},
    {"laptopcomputer", {"laptop", 0xF322, Decoration::none}},
    {"airpodsmax", {"headphones", 0xF2CB, Decoration::none}},
    {"airpodspro", {"headphones", 0xF2CB, Decoration::none}},
    {"airpods", {"headphones", 0xF2CB, Decoration::none}},
    {"iphone", {"cellphone", 0xF11C, Decoration::none}},
    {"ipad", {"tablet", 0xF4F6, Decoration::none}},
    {"web.camera", {"webcam", 0xF5A0, Decoration::none}},
};

} // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const Entry> table() { return entries; }

std::optional<Glyph> glyph(std::string_view symbol) {
    // Returns the first entry whose name matches exactly, letter case included.
    for (const Entry& e : entries)
        if (e.symbol == symbol) return e.glyph;
    return std::nullopt;
}

QString family() {
    // The lambda runs once, on the first call, through the static's initialisation. A negative id
    // means the file was not added. A failed load is never retried, so the family then stays empty
    // for the rest of the process.
    static const QString kept = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(fontFile));
        const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString{} : families.front();
    }();
    return kept;
}

bool draw(QPainter& painter, std::string_view symbol, const QRectF& box, const QColor& color, double size) {
    const std::optional<Glyph> g = glyph(symbol);
    // Nothing is drawn and the painter is untouched when the name is unknown or the font did not
    // load.
    if (!g || family().isEmpty()) return false;
    // Saved so that restore() undoes the render hints, font, pen and brush set below.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool decorated = g->decoration != Decoration::none;
    // A ring takes room around the glyph, so the glyph inside it shrinks.
    const double glyphSize = size * glyphScale * (g->decoration == Decoration::ring ? 0.62 : 1.0);
    QFont font(family());
    // Rounded to whole pixels and kept at 1 or more, because QFont rejects a pixel size below 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(glyphSize))));
    painter.setFont(font);
    painter.setPen(color);
    const char32_t cp = g->codepoint;
    // Converted from UCS-4, so any code point becomes valid text, even one that needs a surrogate
    // pair in UTF-16.
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    if (decorated) {
        const double extent = size * glyphScale;
        // The decoration uses the unshrunk size. For size 20 that is a 24 px square centred on the
        // box, so a ring surrounds the 14.88 px glyph.
        const QRectF square(box.center().x() - extent / 2, box.center().y() - extent / 2, extent, extent);
        // The stroke width scales with the square (24 × 0.09 = 2.16 px) but never falls below one
        // pixel.
        QPen pen(color, std::max(1.0, extent * 0.09));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half the pen width keeps the stroke inside the square, plus a 4 % margin. For 24 px that
        // is 1.08 + 0.96 = 2.04 px on each side.
        const double inset = pen.widthF() / 2 + extent * 0.04;
        const QRectF inner = square.adjusted(inset, inset, -inset, -inset);
        if (g->decoration == Decoration::ring) {
            painter.drawEllipse(inner);
        } else {
            // The slash runs from the top-left to the bottom-right corner of the inset square,
            // across the glyph.
            painter.drawLine(inner.topLeft(), inner.bottomRight());
        }
    }
    painter.restore();
    return true;
}

} // namespace talvane::Symbols
