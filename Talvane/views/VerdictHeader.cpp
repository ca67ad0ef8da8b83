/*
 * Builds the header row of the panel: a mic ring, a text column (picker or plain name, status
 * line, verdict line), a score badge and a details toggle. VerdictHeader::set takes a whole Values
 * snapshot, turns it into a VerdictHeaderContent through make, and shows, hides and fills the
 * column's lines from that content. VerdictLine draws a symbol in the level colour beside a
 * wrapping headline, and cross-fades from the old headline to the new one with its fade_
 * animation. When moves() reports a changed headline or mic uid, rowMotion_ drives an opacity
 * effect on the column from 0 back up to 1. showLinesUnderPicker reads content_, so it runs after
 * content_ is updated, and again whenever the picker's list opens or closes.
 */
#include "Talvane/views/VerdictHeader.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/MicPicker.hpp"
#include "Talvane/views/MicRing.hpp"
#include "Talvane/views/Motion.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace talvane {

namespace {

// Used by heightForWidth and by paintEvent alike, so the height that is measured matches the text
// that is drawn.
constexpr int wrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr double verdictSymbolSize = 15;
constexpr double verdictSpacing = 6; // between the verdict's symbol and its words
constexpr int columnSpacing = 3;
constexpr int verdictPadding = 3; // above the verdict line, on top of the column's spacing

// Rounds up, so a fractional pixel of text is never cut off by an integer size; 20.2 gives 21.
int up(double value) { return static_cast<int>(std::ceil(value)); }

// The body size in the medium weight.
QFont verdictFont() { return Fonts::rounded(15, Fonts::Weight::medium); }

// moves() compares these, so a mic appearing or disappearing (uid against nullopt) counts as a
// change too.
std::optional<std::string> uidOf(const Assessment& assessment) {
    if (!assessment.device) return std::nullopt;
    return assessment.device->uid;
}

} // namespace

// Without a device only the headline fills the name line; the status stays empty and the verdict
// line stays off. With a device, a clock is joined after " · ", so a status "Listening" and a
// clock "0:07" give "Listening · 0:07".
VerdictHeaderContent VerdictHeaderContent::make(const Assessment& assessment, const std::optional<std::string>& clock,
                                                bool hasRows) {
    VerdictHeaderContent content;
    if (!assessment.device) {
        content.nameLine = NameLine::headline;
        content.name = assessment.headline;
        return content;
    }
    content.nameLine = hasRows ? NameLine::picker : NameLine::name;
    content.name = assessment.device->name;
    content.status = clock ? assessment.status + " · " + *clock : assessment.status;
    content.verdictLine = assessment.level != VerdictLevel::idle;
    return content;
}

// The filled symbol and the accent tint mark the on state; the off label spells out what the
// details will show.
DetailsButtonLook DetailsButtonLook::make(bool on) {
    if (on) return {"graduationcap.fill", "Hide the technical details", true};
    return {"graduationcap", "Show the technical details: levels in dB, noise, echo, score", false};
}

VerdictLine::VerdictLine(QWidget* parent) : QWidget(parent) {
    // Free to grow: a layout never makes a fixed item taller than its one-line
    // hint, and the headline wraps over as many lines as it needs.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width, the layout asks heightForWidth and gives a wrapped headline as many
    // lines as it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Starting and ending at 1 makes the line read as fully shown before any cross-fade has run.
    fade_.setStartValue(1.0);
    fade_.setEndValue(1.0);
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Once the fade ends, the old headline is dropped, so paintEvent stops drawing it and
    // crossFading() turns false.
    QObject::connect(&fade_, &QVariantAnimation::finished, this, [this] { previous_.clear(); });
}

void VerdictLine::set(const Assessment& assessment) {
    const QString headline = QString::fromStdString(assessment.headline);
    const std::string symbol(Theme::assessmentSymbol(assessment));
    // Symbol and level repaint on their own, even when the headline stays the same.
    if (symbol != symbol_ || assessment.level != level_) {
        symbol_ = symbol;
        level_ = assessment.level;
        update();
    }
    if (headline == headline_) return;
    // The first headline has nothing to fade from, so it is shown at once at full opacity.
    const bool first = headline_.isEmpty() && previous_.isEmpty();
    previous_ = headline_;
    headline_ = headline;
    setAccessibleName(headline_);
    // A new headline may wrap onto a different number of lines, so the layout must ask for the
    // height again.
    updateGeometry();
    if (first) {
        fade_.stop();
        fade_.setStartValue(1.0);
        fade_.setEndValue(1.0);
        update();
        return;
    }
    fade_.stop();
    // Set to 0 before running, so the first frame shows only the previous headline and Motion::run
    // takes the value on toward 1.0.
    fade_.setStartValue(0.0);
    fade_.setEndValue(0.0);
    fade_.setCurrentTime(0);
    Motion::run(fade_, 1.0, this);
    // If Motion::run leaves the animation stopped, the cross-fade is already over, so the old
    // headline is dropped here rather than waiting for finished.
    if (fade_.state() != QAbstractAnimation::Running) previous_.clear();
    update();
}

QRectF VerdictLine::textRect(double width) const {
    const double symbolWidth = verdictSymbolSize * Symbols::glyphScale;
    // The text begins after the symbol and its spacing; the width never goes below 0, and the huge
    // height lets boundingRect measure every wrapped line.
    return {symbolWidth + verdictSpacing, 0, std::max(0.0, width - symbolWidth - verdictSpacing), 1e6};
}

// The preferred size puts the whole headline on one line; the height is the taller of a text line
// and the symbol.
QSize VerdictLine::sizeHint() const {
    const QFontMetricsF metrics(verdictFont());
    const double symbolWidth = verdictSymbolSize * Symbols::glyphScale;
    return {up(symbolWidth + verdictSpacing + metrics.horizontalAdvance(headline_)),
            up(std::max(metrics.height(), symbolWidth))};
}

// The minimum width fits the widest single word, so wrapping never has to split a word; for
// "Sounds great" it is the width of "Sounds" plus the symbol and spacing.
QSize VerdictLine::minimumSizeHint() const {
    const QFontMetricsF metrics(verdictFont());
    double widest = 0;
    for (const QString& word : headline_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    const double symbolWidth = verdictSymbolSize * Symbols::glyphScale;
    return {up(symbolWidth + verdictSpacing + widest), up(std::max(metrics.height(), symbolWidth))};
}

int VerdictLine::heightForWidth(int width) const {
    const QFontMetricsF metrics(verdictFont());
    const double text = metrics.boundingRect(textRect(width), wrapFlags, headline_).height();
    // Never shorter than one text line or the symbol, so an empty headline still keeps the
    // symbol's row.
    return up(std::max({text, metrics.height(), verdictSymbolSize * Symbols::glyphScale}));
}

void VerdictLine::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = verdictFont();
    const QFontMetricsF metrics(font);
    // The symbol sits on the first line of the words.
    const double symbolSide = verdictSymbolSize * Symbols::glyphScale;
    // Both the symbol and the text are centred on this first-line height, so they line up
    // whichever of the two is taller.
    const double firstLine = std::max(metrics.height(), symbolSide);
    Symbols::draw(painter, symbol_, QRectF(0, (firstLine - symbolSide) / 2, symbolSide, symbolSide),
                  Theme::levelColor(level_, appearance), verdictSymbolSize);

    painter.setFont(font);
    painter.setPen(Theme::labelColor(appearance));
    const QRectF box = textRect(width()).translated(0, (firstLine - metrics.height()) / 2);
    // Before the animation has produced a value, the headline counts as fully shown.
    const double shown = fade_.currentValue().isValid() ? fade_.currentValue().toDouble() : 1.0;
    // During the fade the old headline is drawn at 1 - shown and the new one at shown; at 0.3 the
    // old text is at 0.7 and the new at 0.3.
    if (!previous_.isEmpty() && shown < 1) {
        painter.setOpacity(1 - shown);
        painter.drawText(box, wrapFlags, previous_);
    }
    painter.setOpacity(shown);
    painter.drawText(box, wrapFlags, headline_);
}

bool VerdictHeader::moves(const Assessment& before, const Assessment& after) {
    return before.headline != after.headline || uidOf(before) != uidOf(after);
}

VerdictHeader::VerdictHeader(QWidget* root, std::function<void()> toggleDetails,
                             std::function<void(const DeviceChoice&)> choose, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    ring_ = new MicRing(root, this);
    ring_->setFixedSize(ringSide, ringSide);
    row->addWidget(ring_, 0, Qt::AlignVCenter);

    column_ = new QWidget(this);
    auto* lines = new QVBoxLayout(column_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(columnSpacing);
    picker_ = new MicPicker(std::move(choose), column_);
    picker_->dropdown()->setOpenChanged([this] { showLinesUnderPicker(); });
    // The text blocks get colour functions rather than fixed colours, taking the appearance as
    // their argument.
    name_ = new TextBlock(QString(), Theme::titleFont(), Theme::labelColor, true, column_);
    status_ = new TextBlock(QString(), Theme::smallFont(), Theme::secondaryLabel, true, column_);
    verdictRow_ = new QWidget(column_);
    auto* verdictLayout = new QVBoxLayout(verdictRow_);
    // Adds verdictPadding (3) above the verdict, on top of the column's own spacing of 3.
    verdictLayout->setContentsMargins(0, verdictPadding, 0, 0);
    verdictLayout->setSpacing(0);
    verdict_ = new VerdictLine(verdictRow_);
    verdictLayout->addWidget(verdict_);
    lines->addWidget(picker_, 0, Qt::AlignLeft); // its chevron follows the name
    lines->addWidget(name_);
    lines->addWidget(status_);
    lines->addWidget(verdictRow_);
    row->addWidget(column_, 1, Qt::AlignVCenter);

    badge_ = new ScoreBadge(this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    const DetailsButtonLook look = DetailsButtonLook::make(false);
    details_ = new IconButton(look.symbol, QString::fromStdString(look.label), std::nullopt, this);
    QObject::connect(details_, &QAbstractButton::clicked, this, [toggle = std::move(toggleDetails)] { toggle(); });
    row->addWidget(details_, 0, Qt::AlignTop);

    // The column draws over its neighbours, so nothing of the ring or the
    // badge covers the picker's label as the row moves.
    column_->raise();

    fade_ = new QGraphicsOpacityEffect(column_);
    fade_->setOpacity(1);
    // The effect stays off at full opacity and is turned on only while rowMotion_ holds the value
    // below 1.
    fade_->setEnabled(false);
    column_->setGraphicsEffect(fade_);
    rowMotion_.setStartValue(1.0);
    rowMotion_.setEndValue(1.0);
    QObject::connect(&rowMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double opacity = v.toDouble();
        fade_->setOpacity(opacity);
        fade_->setEnabled(opacity < 1);
    });
    QObject::connect(&rowMotion_, &QVariantAnimation::finished, this, [this] { fade_->setEnabled(false); });

    // Every line and the badge start hidden until the first set(); only the ring and the details
    // button show before then.
    for (QWidget* child : {static_cast<QWidget*>(picker_), static_cast<QWidget*>(name_), static_cast<QWidget*>(status_),
                           verdictRow_, static_cast<QWidget*>(badge_)})
        child->setVisible(false);
}

void VerdictHeader::showLinesUnderPicker() {
    // The open list lies over the lines under the picker, its leading edge on
    // theirs, so the first letters would show in its rounded corner: while it
    // is open they keep their place but are not drawn.
    const bool covered = picker_->isVisibleTo(this) && picker_->dropdown()->isOpen();
    // The status shows only when the content has one, and the verdict line only when its flag is
    // set.
    const std::pair<QWidget*, bool> lines[] = {{status_, content_.status.has_value()},
                                               {verdictRow_, content_.verdictLine}};
    for (const auto& [line, shown] : lines) {
        QSizePolicy policy = line->sizePolicy();
        // Only the lines meant to show keep their space while hidden, so covering them under the
        // open list does not shift the layout, while an empty line collapses.
        policy.setRetainSizeWhenHidden(shown);
        line->setSizePolicy(policy);
        line->setVisible(shown && !covered);
    }
}

void VerdictHeader::set(const Values& values) {
    // The ring and its halo take up a change of the reduce-motion setting with
    // every update, also one that changes nothing else here.
    ring_->set(values.assessment.device, values.assessment.level, values.live);
    // The ring has already been updated above; equal values change nothing else, so the rest is
    // skipped.
    if (values_ == values) return;
    // The first set() never moves the row, because values_ is still empty.
    const bool moved = values_ && moves(values_->assessment, values.assessment);
    values_ = values;
    const Assessment& assessment = values.assessment;
    content_ = VerdictHeaderContent::make(assessment, values.clock, !values.micRows.empty());

    const bool picking = content_.nameLine == VerdictHeaderContent::NameLine::picker;
    if (picking) picker_->set({content_.name, values.micRows, values.choice});
    picker_->setVisible(picking);
    name_->setText(QString::fromStdString(content_.name));
    name_->setVisible(!picking);
    status_->setText(QString::fromStdString(content_.status.value_or("")));
    // While the verdict line is hidden, verdict_ keeps its last assessment, so a later cross-fade
    // starts from that headline.
    if (content_.verdictLine) verdict_->set(assessment);
    showLinesUnderPicker();

    if (values.score) badge_->set(*values.score);
    badge_->setVisible(values.score.has_value());

    const DetailsButtonLook look = DetailsButtonLook::make(values.showDetails);
    details_->setSymbol(look.symbol,
                        look.tinted ? std::optional(Theme::accent(ViewEnvironment::appearance(this))) : std::nullopt);
    details_->setToolTip(QString::fromStdString(look.label));
    details_->setAccessibleName(QString::fromStdString(look.label));

    // The column's fade restarts from 0 and rises to 1 only when moves() found a new headline or
    // mic.
    if (moved) {
        rowMotion_.stop();
        rowMotion_.setStartValue(0.0);
        rowMotion_.setEndValue(0.0);
        rowMotion_.setCurrentTime(0);
        Motion::run(rowMotion_, 1.0, this);
    }
    updateGeometry();
}

} // namespace talvane
