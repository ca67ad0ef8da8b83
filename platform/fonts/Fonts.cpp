#include "platform/fonts/Fonts.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>

namespace talvane::Fonts {

namespace {

constexpr std::array<const char*, 3> files{
    "/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf",
    "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf",
    "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf",
};

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

bool load() {
    static const bool loaded = [] {
        for (const char* file : files) QFontDatabase::addApplicationFont(QString::fromUtf8(file));
        return QFontDatabase::families().contains(QString::fromUtf8(family));
    }();
    return loaded;
}

QFont::Weight qtWeight(Weight weight) {
    switch (weight) {
        case Weight::regular:
            return QFont::Normal;
        case Weight::medium:
            return QFont::Medium;
        case Weight::semibold:
        case Weight::bold:
            return QFont::Bold;
    }
    return QFont::Normal;
}

QFont rounded(double size, Weight weight) {
    load();
    // The Medium face registers as a family of its own.
    QFont font(QString::fromUtf8(weight == Weight::medium ? mediumFamily : family));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(qtWeight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

double digitCell(const QFont& font) {
    // The widest digit's ink with the room a zero leaves beside its own ink:
    // every digit then stands as close to its neighbours as the font's own
    // zeros do, and none touches another.
    const QFontMetricsF metrics(font);
    double widestInk = 0;
    for (char d = '0'; d <= '9'; ++d) widestInk = std::max(widestInk, metrics.boundingRect(QLatin1Char(d)).width());
    const QChar zero(QLatin1Char('0'));
    return widestInk + metrics.horizontalAdvance(zero) - metrics.boundingRect(zero).width();
}

namespace {

// Walks `text` as runs: each digit alone in its cell, every other run of
// characters whole, so letters keep their kerning. `piece` gets each piece with
// its x offset from the start and the width it takes.
template <class Emit>
double walk(const QFont& font, const QString& text, Emit&& piece) {
    const QFontMetricsF metrics(font);
    const double cell = digitCell(font);
    double x = 0;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end == start) return;
        const QString run = text.mid(start, end - start);
        const double width = metrics.horizontalAdvance(run);
        piece(run, x, width);
        x += width;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isDigit(text[i])) continue;
        flush(i);
        // The digit's ink, not its advance, is centred: a one's ink sits at
        // the left of a narrow advance and would lean on its left neighbour.
        const QString digit(text[i]);
        const QRectF ink = metrics.boundingRect(text[i]);
        piece(digit, x + (cell - ink.width()) / 2 - ink.left(), cell);
        x += cell;
        start = i + 1;
    }
    flush(text.size());
    return x;
}

} // namespace

double monospacedWidth(const QFont& font, const QString& text) {
    return walk(font, text, [](const QString&, double, double) {});
}

double drawMonospaced(QPainter& painter, QPointF origin, const QString& text) {
    return walk(painter.font(), text, [&](const QString& piece, double x, double) {
        painter.drawText(QPointF(origin.x() + x, origin.y()), piece);
    });
}

} // namespace talvane::Fonts
