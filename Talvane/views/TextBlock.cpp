/*
 * Paints text in one font, with a colour chosen by the view's appearance, in one of three modes.
 * It can wrap with Qt's word wrap, stay on one line cut short with an ellipsis, or use monospaced
 * digits, laid out line by line by monospacedLines and drawn through Fonts::drawMonospaced. The
 * size hints, the height for a width and the painting measure each mode the same way, so the
 * height a layout grants matches what is drawn. setText and setMonospacedDigits ignore unchanged
 * values and otherwise ask for new geometry and a repaint.
 */
#include "Talvane/views/TextBlock.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace talvane {

namespace {

constexpr int wrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Rounds up so that fractional text metrics are never cut by an integer size.
int up(double value) { return static_cast<int>(std::ceil(value)); }

} // namespace

TextBlock::TextBlock(QString text, const QFont& font, Colour colour, bool wrap, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(font), colour_(std::move(colour)), wrap_(wrap) {
    // A wrapping sentence must be free to grow: a layout never makes a fixed
    // item taller than its one-line hint, whatever its height for the width.
    QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Only wrapping text reports a height that depends on its width.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
}

void TextBlock::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TextBlock::setMonospacedDigits(bool on) {
    if (on == monospaced_) return;
    monospaced_ = on;
    updateGeometry();
    update();
}

// Fills each line greedily until the next word would pass the width. A line's first word is always
// taken, which is how a too-wide word ends up alone. Runs of spaces act as one space, and empty
// text gives no lines.
QStringList TextBlock::monospacedLines(const QString& text, const QFont& font, double width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && Fonts::monospacedWidth(font, longer) > width) {
            lines.append(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

QString TextBlock::keepingNumbers(const QString& text) {
    QString out = text;
    // The bound keeps out[i + 2] in range. Only a plain space followed by a minus sign or '+' and
    // then a digit is replaced; a hyphen-minus does not match.
    for (qsizetype i = 0; i + 2 < out.size(); ++i) {
        const QChar sign = out[i + 1];
        if (out[i] == QLatin1Char(' ') && (sign == QChar(0x2212) || sign == QLatin1Char('+')) && out[i + 2].isDigit())
            out[i] = QChar(0x00A0);
    }
    return out;
}

QSize TextBlock::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // The one-line width, whether or not the text wraps.
    const double width = monospaced_ ? Fonts::monospacedWidth(font_, text_) : metrics.horizontalAdvance(text_);
    return {up(width), up(metrics.height())};
}

QSize TextBlock::minimumSizeHint() const {
    // A wrapping sentence can narrow down to its longest word; a single line
    // down to an ellipsis.
    const QFontMetricsF metrics(font_);
    if (!wrap_) return {up(metrics.horizontalAdvance(QStringLiteral("…"))), up(metrics.height())};
    double widest = 0;
    for (const QString& word : text_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, monospaced_ ? Fonts::monospacedWidth(font_, word) : metrics.horizontalAdvance(word));
    return {up(widest), up(metrics.height())};
}

int TextBlock::heightForWidth(int width) const {
    const QFontMetricsF metrics(font_);
    if (!wrap_) return up(metrics.height());
    if (monospaced_) {
        // At least one line, so empty text still takes one line's height. Three lines take height
        // + 2 × lineSpacing.
        const auto lines = std::max<qsizetype>(1, monospacedLines(text_, font_, width).size());
        return up(metrics.height() + static_cast<double>(lines - 1) * metrics.lineSpacing());
    }
    // A very tall box, so that only the width limits the wrap.
    return up(metrics.boundingRect(QRectF(0, 0, width, 1e6), wrapFlags, text_).height());
}

void TextBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font_);
    painter.setPen(colour_(ViewEnvironment::appearance(this)));
    if (monospaced_) {
        const QFontMetricsF metrics(font_);
        const QStringList lines = wrap_ ? monospacedLines(text_, font_, width()) : QStringList{text_};
        // Wrapped text starts at the top, while a single line is centred vertically.
        double baseline = wrap_ ? metrics.ascent() : (height() + metrics.ascent() - metrics.descent()) / 2;
        for (const QString& line : lines) {
            Fonts::drawMonospaced(painter, QPointF(0, baseline), line);
            baseline += metrics.lineSpacing();
        }
    } else if (wrap_) {
        painter.drawText(QRectF(rect()), wrapFlags, text_);
    } else {
        // A text wider than the view is cut at the right and ends in an ellipsis.
        const QString shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

} // namespace talvane
