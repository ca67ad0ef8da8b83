/*
 * Paints check rows two to a line and keeps them current. ChecksRows stores the rows, and on a
 * change asks for a new layout and a repaint. Its size hint, its height and its painting all work
 * from the same constants and from the taller of the two fonts' line heights, so the measured size
 * matches what is drawn. pairs() sets both the row count behind the height and the order of
 * painting. ChecksGrid adds a LiveTracker whose closure passes the live rows to set().
 */
#include "Talvane/views/ChecksGrid.hpp"

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace talvane {

namespace {

constexpr double columnSpacing = 14;
constexpr double rowSpacing = 8;
constexpr double dot = 8;
constexpr double cellSpacing = 6;
constexpr double minimumGap = 2;

QFont valueFont() { return Fonts::rounded(13, Fonts::Weight::medium); }

// The taller of the name font and the value font, so both fit on one line.
double lineHeight() {
    return std::max(QFontMetricsF(Theme::smallFont()).height(), QFontMetricsF(valueFont()).height());
}

} // namespace

std::vector<std::vector<CheckRow>> ChecksRows::pairs(const std::vector<CheckRow>& rows) {
    std::vector<std::vector<CheckRow>> out;
    // Five rows give {0, 1}, {2, 3} and {4}; an empty list gives no pairs.
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        std::vector<CheckRow> pair{rows[i]};
        if (i + 1 < rows.size()) pair.push_back(rows[i + 1]);
        out.push_back(std::move(pair));
    }
    return out;
}

ChecksRows::ChecksRows(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChecksRows::set(const std::vector<CheckRow>& rows) {
    if (rows == rows_) return;
    rows_ = rows;
    updateGeometry();
    update();
}

QSize ChecksRows::sizeHint() const {
    // Wide enough for the longest name and value in each column.
    const QFontMetricsF names(Theme::smallFont());
    const QFontMetricsF values(valueFont());
    double widest = 0;
    for (const CheckRow& row : rows_)
        widest = std::max(widest, dot + cellSpacing + names.horizontalAdvance(QString::fromStdString(row.name)) +
                                      minimumGap * 4 + values.horizontalAdvance(QString::fromStdString(row.value)));
    const int width = static_cast<int>(std::ceil(2 * widest + columnSpacing));
    return {width, heightForWidth(width)};
}

// The height depends only on the number of pairs, not on the width. Three pairs with a line of 16
// give 3 * 16 + 2 * 8 = 64.
int ChecksRows::heightForWidth(int) const {
    const auto count = static_cast<double>(pairs(rows_).size());
    if (count == 0) return 0;
    return static_cast<int>(std::ceil(count * lineHeight() + (count - 1) * rowSpacing));
}

void ChecksRows::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = Theme::smallFont();
    const QFont numberFont = valueFont();
    const QFontMetricsF names(nameFont);
    const QFontMetricsF values(numberFont);
    const double line = lineHeight();
    // Each column gets half of the width left after the gap between the two columns.
    const double column = (width() - columnSpacing) / 2;
    double y = 0;
    for (const auto& pair : pairs(rows_)) {
        double x = 0;
        for (const CheckRow& row : pair) {
            const QRectF cell(x, y, column, line);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::statusColor(row.status, appearance));
            painter.drawEllipse(QRectF(cell.left(), cell.center().y() - dot / 2, dot, dot));

            const QString value = QString::fromStdString(row.value);
            // The value takes at most half the cell and is elided beyond that, so the name always
            // keeps some room.
            const double valueWidth = std::min(values.horizontalAdvance(value), cell.width() / 2);
            painter.setFont(numberFont);
            painter.setPen(Theme::labelColor(appearance));
            painter.drawText(QRectF(cell.right() - valueWidth, cell.top(), valueWidth, line),
                             Qt::AlignRight | Qt::AlignVCenter, values.elidedText(value, Qt::ElideRight, valueWidth));

            const double nameLeft = cell.left() + dot + cellSpacing;
            // The name fills the space up to minimumGap before the value, and is clamped at zero
            // when the widget is too narrow.
            const double nameWidth = std::max(0.0, cell.right() - valueWidth - minimumGap - nameLeft);
            painter.setFont(nameFont);
            painter.setPen(Theme::secondaryLabel(appearance));
            painter.drawText(QRectF(nameLeft, cell.top(), nameWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                             names.elidedText(QString::fromStdString(row.name), Qt::ElideRight, nameWidth));
            x += column + columnSpacing;
        }
        y += line + rowSpacing;
    }
}

ChecksGrid::ChecksGrid(const LiveMeters& live, std::shared_ptr<DispatchQueue> mainQueue, QWidget* parent)
    : ChecksRows(parent), tracker_(LiveTracker::make(std::move(mainQueue))) {
    // live is captured by reference, so the meters must outlive this grid.
    tracker_->track([this, &live] { set(live.rows.get()); });
}

} // namespace talvane
