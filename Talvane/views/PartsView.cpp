/*
 * Draws a list of part ratings, each as a row with a title, a rating word, an optional Improve
 * button, a segmented gauge and an optional caption. PartRowContent::make turns one PartLine into
 * the row's texts and gauge values. PartsView::set rebuilds the rows from those and gives each
 * index back its old SegmentBar. That way a bar glides from its old colors instead of jumping.
 * SegmentBar keeps the colors it glides from and a 0-to-1 animation, and paintEvent blends each
 * segment between those colors and its target.
 */
#include "Talvane/views/PartsView.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Motion.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace talvane {

namespace {

constexpr double segmentSpacing = 3;
constexpr double segmentHeight = 7;
constexpr double segmentRadius = 3;
// Pixel sizes. The ideal width only feeds sizeHint; painting stretches the segments to fill the
// real width.
constexpr double segmentIdealWidth = 26;

// Mixes each channel in a straight line: t = 0 gives `from`, t = 1 gives `to`, and t = 0.5 between
// black and white gives a middle gray.
QColor blend(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    QColor c;
    c.setRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
              Theme::unitAlpha(mix(from.alphaF(), to.alphaF())));
    return c;
}

} // namespace

SegmentBar::SegmentBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each step of the glide repaints, and paintEvent reads the current value.
    connect(&glide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QColor SegmentBar::segmentColor(int index, std::optional<int> filled, std::optional<int> quality,
                                Appearance appearance) {
    // Only indexes below `filled` are lit; filled = 3 lights 0, 1 and 2. With no `filled`, every
    // segment is off.
    if (!filled || index >= *filled) return Theme::gaugeOff(appearance);
    if (!quality) return Theme::gaugeDim(appearance);
    // The quality is clamped to 1..count, then used from zero, so 0 picks the first color and
    // count + 5 picks the last.
    return Theme::gaugeColors()[static_cast<std::size_t>(std::clamp(*quality, 1, count) - 1)];
}

std::array<QColor, SegmentBar::count> SegmentBar::colors(Appearance appearance) const {
    std::array<QColor, count> out;
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = segmentColor(i, filled_, quality_, appearance);
    return out;
}

void SegmentBar::set(std::optional<int> filled, std::optional<int> quality) {
    // The same values again leave a glide that is under way alone.
    if (filled == filled_ && quality == quality_) return;
    // The glide starts from what is on screen now, even mid-glide.
    const Appearance appearance = ViewEnvironment::appearance(this);
    // filled_ and quality_ still hold the old values here, so this is the old target. Blending it
    // with from_ at the current t gives what is on screen now.
    std::array<QColor, count> shown = colors(appearance);
    if (from_ && glide_.state() == QAbstractAnimation::Running) {
        const double t = glide_.currentValue().toDouble();
        for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = blend((*from_)[i], shown[i], t);
    }
    // from_ is saved before the new values are stored, so colors() returns the new target from
    // here on.
    from_ = shown;
    filled_ = filled;
    quality_ = quality;
    glide_.stop();
    glide_.setStartValue(0.0);
    glide_.setEndValue(0.0);
    // The animation is reset to 0, so a paint before its first tick draws from_ exactly.
    glide_.setCurrentTime(0);
    Motion::run(glide_, 1.0, this);
    update();
}

QSize SegmentBar::sizeHint() const {
    return {static_cast<int>(count * segmentIdealWidth + (count - 1) * segmentSpacing),
            static_cast<int>(segmentHeight)};
}

void SegmentBar::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    const std::array<QColor, count> target = colors(appearance);
    // An image shows where a glide is going, even one that began before it was taken.
    const QVariant progress = glide_.currentValue();
    // Draws the target alone when there is no from_, when the animation has no value yet, or in an
    // image.
    const double t = from_ && progress.isValid() && !ViewEnvironment::isSnapshot(this)
                         ? std::clamp(progress.toDouble(), 0.0, 1.0)
                         : 1.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The gaps are taken off the width and the rest is shared out; if count were 5, a width of 142
    // would give (142 - 12) / 5 = 26 per segment.
    const double segment = (width() - (count - 1) * segmentSpacing) / count;
    const double top = (height() - segmentHeight) / 2;
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        painter.setBrush(from_ ? blend((*from_)[k], target[k], t) : target[k]);
        painter.drawRoundedRect(QRectF(i * (segment + segmentSpacing), top, segment, segmentHeight), segmentRadius,
                                segmentRadius);
    }
}

PartRowContent PartRowContent::make(const PartLine& line, bool faded) {
    const PartRating& rating = line.rating;
    PartRowContent c;
    const std::string_view partTitle = talvane::title(rating.part);
    c.title = QString::fromUtf8(partTitle.data(), static_cast<qsizetype>(partTitle.size()));
    c.word = QString::fromStdString(rating.word);
    // The word takes its level's color only when the row is not faded and has segments.
    if (!faded && rating.segments()) c.wordLevel = rating.level;
    // The Improve button shows only with a fix, on an unfaded row, and when no limit is given.
    if (line.fix && !faded && !line.limit) {
        c.improve = line.fix;
        c.improveHelp = QString::fromStdString(line.fix->label());
        c.improveAccessible = QStringLiteral("Improve ") + c.title.toLower() + QStringLiteral(": ") + c.improveHelp;
    }
    // A limit replaces the rating's own sentence as the caption.
    if (line.limit) {
        c.caption = QString::fromStdString(*line.limit);
    } else if (rating.sentence) {
        c.caption = QString::fromStdString(*rating.sentence);
    }
    c.filled = rating.filled();
    // A faded row has no quality, so its lit segments draw dim.
    if (!faded) c.quality = rating.segments();
    c.opacity = faded ? 0.6 : 1;
    return c;
}

PartsView::PartsView(std::function<void(const Fix&)> apply, QWidget* parent)
    : QWidget(parent), apply_(std::move(apply)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
}

void PartsView::set(const std::vector<PartLine>& lines, bool faded) {
    // shown_ makes the first call build the rows even when the lines match the empty defaults.
    if (shown_ && lines == lines_ && faded == faded_) return;
    shown_ = true;
    lines_ = lines;
    faded_ = faded;
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Existing gauges keep their place so a change glides instead of jumping.
    std::vector<SegmentBar*> bars = std::move(bars_);
    bars_.clear();
    // Bars are taken off their rows first, because deleting a row would also delete its child
    // bars.
    for (SegmentBar* bar : bars) bar->setParent(nullptr);
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Hidden at once, since deleteLater frees the row only later.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const PartRowContent content = PartRowContent::make(lines_[i], faded_);
        auto* row = new QWidget(this);
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(5);

        auto* head = new QHBoxLayout();
        head->setSpacing(8);
        head->addWidget(new TextBlock(content.title, Theme::smallFont(), Theme::secondaryLabel, false, row));
        head->addStretch(1);
        head->addSpacing(4);
        const std::optional<VerdictLevel> level = content.wordLevel;
        head->addWidget(new TextBlock(
            content.word, Fonts::rounded(13, Fonts::Weight::semibold),
            [level](Appearance a) { return level ? Theme::levelColor(*level, a) : Theme::secondaryLabel(a); }, false,
            row));
        if (content.improve) {
            auto* improve = new StyledButton(ButtonKind::secondary, QStringLiteral("Improve"), row);
            improve->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            improve->setToolTip(content.improveHelp);
            improve->setAccessibleName(content.improveAccessible);
            // The fix is copied into the lambda, and an empty apply_ is skipped.
            connect(improve, &QAbstractButton::clicked, this, [this, fix = *content.improve] {
                if (apply_) apply_(fix);
            });
            head->addWidget(improve);
        }
        stack->addLayout(head);

        // Bar i is reused when there is one; a new bar is made only past the old count.
        SegmentBar* bar = i < bars.size() ? bars[i] : new SegmentBar();
        bar->setParent(row);
        bar->show();
        bars_.push_back(bar);
        stack->addWidget(bar);
        // A reused bar glides from its old colors to the new ones.
        bar->set(content.filled, content.quality);

        if (content.caption)
            stack->addWidget(new TextBlock(*content.caption, Theme::captionFont(), Theme::secondaryLabel, true, row));
        if (content.opacity < 1) {
            auto* effect = new QGraphicsOpacityEffect(row);
            effect->setOpacity(content.opacity);
            row->setGraphicsEffect(effect);
        }
        row->setAccessibleName(content.title + QStringLiteral(": ") + content.word);
        column->addWidget(row);
    }
    // Bars with no row left have no parent after being taken off, so they are deleted here.
    for (std::size_t i = lines_.size(); i < bars.size(); ++i) delete bars[i];
    updateGeometry();
}

} // namespace talvane
