/*
 * Draws and drives the player row of one take: a play button, an overview strip that doubles as a
 * scrub bar, a time readout, a save button when saving is allowed, and an optional note below. The
 * TakePlayerLayout functions work out every shown value from plain inputs. The view feeds them its
 * Values, the shared Playback's key, playing flag and position, and the pointer's drag. A playback
 * change, through the observer registered in the constructor, repaints and relays out the row, and
 * set() does the same for new values. Scrubbing keeps a local position while the button is held
 * and calls the seek action only on release.
 */
#include "Talvane/views/TakePlayer.hpp"

#include "Talvane/recordings/Player.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"
#include "platform/symbols/Symbols.hpp"
#include "platform/text/Text.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace talvane {

namespace TakePlayerLayout {

// A drag wins even while another take is playing, so the take under the pointer shows the scrubbed
// time at once. A take that is neither playing nor dragged shows 0. An empty playbackKey never
// equals the key, so isThis is then false.
Shown shown(const std::string& key, const std::optional<std::string>& playbackKey, bool playbackPlaying,
            double playbackPosition, std::optional<double> dragged) {
    Shown s;
    s.isThis = playbackKey == key;
    s.playing = s.isThis && playbackPlaying;
    if (dragged)
        s.position = *dragged;
    else if (s.isThis)
        s.position = playbackPosition;
    return s;
}

// With inset 4, a width of 108 gives a travel of 100. A pointer at x = 54 on a 60-second take is
// fraction 0.5, which gives 30 seconds. With width 6 the travel is 0: x = 5 gives +inf and so the
// whole length, and x = 3 gives −inf and so 0.
double scrubPosition(double x, double width, double duration) {
    // An area narrower than its insets has no travel (never a reversed one):
    // the pointer is then before or past it.
    const double fraction = (x - stripInset) / std::max(width - 2 * stripInset, 0.0);
    // NaN comes from 0 / 0, when the pointer is exactly at the inset of an area with no travel.
    if (std::isnan(fraction) || fraction < 0) return 0;
    if (fraction >= 1) return duration;
    return duration * fraction;
}

// The duration is floored at 0.01 so that a zero length never divides by zero. Position 30 of 60
// at width 108 gives 4 + 0.5 × 100 = 54. Position 5 on a zero-length take gives fraction 500,
// which is clamped to the right end.
double playheadCentre(double position, double duration, double width) {
    const double travel = std::max(width - 2 * stripInset, 0.0);
    double fraction = position / std::max(duration, 0.01);
    // +inf becomes 1, and NaN or −inf becomes 0, before the clamp.
    if (!std::isfinite(fraction)) fraction = std::isinf(fraction) && fraction > 0 ? 1 : 0;
    return stripInset + std::clamp(fraction, 0.0, 1.0) * travel;
}

// Minutes are not folded into hours: 3725 seconds reads 62:05. Every caller here passes a
// wholeSeconds result, which is never negative.
QString clockText(long long seconds) { return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60); }

namespace {

// Whole seconds of a time that can be shown; 0 for one that cannot.
long long wholeSeconds(double seconds, bool rounded) {
    // NaN, the infinities, zero and negative times all read as 0.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // A position is truncated, so the clock moves on only when a second has fully passed, while a
    // length is rounded. For example, 59.6 reads 0:59 as a position but 1:00 as a length.
    const double whole = rounded ? std::round(seconds) : std::trunc(seconds);
    // A length beyond any take (a corrupt record) is held, not overflowed.
    return static_cast<long long>(std::min(whole, 1e15));
}

} // namespace

QString lengthText(double seconds) { return clockText(wholeSeconds(seconds, true)); }

// A position of 75.9 on a 130.5-second take reads "1:15 / 2:11", because the length rounds half
// away from zero to 131.
QString timeText(double position, double duration) {
    return clockText(wholeSeconds(position, false)) + QStringLiteral(" / ") + lengthText(duration);
}

// The length is spoken as a plain count of seconds, not as m:ss: a 130.4-second take ends in "130
// seconds".
QString accessibleLabel(const std::string& what, double duration) {
    return QString::fromStdString(capitalizedFirst(what)) + QStringLiteral(", ") +
           QString::number(wholeSeconds(duration, true)) + QStringLiteral(" seconds");
}

// A rect 100 wide with 50 values gives a step of 2 and bars 1 wide. A value of 0.5 in a rect 24
// high gives a bar 12 high, centred on the rect's middle.
std::vector<QRectF> bars(const std::vector<float>& values, const QRectF& rect) {
    std::vector<QRectF> out;
    if (values.empty()) return out;
    const double step = rect.width() / static_cast<double>(values.size());
    const double barWidth = std::max(step - 1, 1.0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // Written as a negated comparison so that NaN values are skipped too. A skipped value
        // still holds its slot, because x comes from i.
        if (!(v > barThreshold)) continue;
        const double h = std::max(v * rect.height(), 1.0);
        out.emplace_back(rect.left() + static_cast<double>(i) * step, rect.center().y() - h / 2, barWidth, h);
    }
    return out;
}

// Each bin adds one entry to each of the three lists, so the lists stay the same length and their
// bars line up step for step. A bin marked other gets the larger of its noise and 0.3, so its bar
// is never lower than the noise bar drawn under it. An unmarked bin gets 0, which bars() drops.
Layers layers(const TakeOverview& overview) {
    Layers l;
    for (const TakeOverview::Bin& bin : overview.bins) {
        l.noise.push_back(bin.noise);
        l.other.push_back(bin.other ? std::max(bin.noise, 0.3f) : 0.0f);
        l.voice.push_back(bin.voice);
    }
    return l;
}

} // namespace TakePlayerLayout

namespace {

using namespace TakePlayerLayout;

// The gap between the play button, the strip, the time and the save button.
constexpr double rowSpacing = 6;
// The gap between the strip row and the note under it.
constexpr double noteSpacing = 4;

} // namespace

TakePlayerView::TakePlayerView(Playback& playback, PanelActions actions, QWidget* parent)
    : QWidget(parent),
      playback_(playback),
      actions_(std::move(actions)),
      play_(new IconButton("play.fill", QString(), std::nullopt, this)),
      save_(new IconButton("square.and.arrow.down", QStringLiteral("Save this check as a WAV file"), std::nullopt,
                           this)) {
    observer_ = playback_.observe([this] {
        update();
        relayout();
    });
    QObject::connect(play_, &QAbstractButton::clicked, this, [this] { actions_.play(values_.key); });
    QObject::connect(save_, &QAbstractButton::clicked, this, [this] { actions_.download(values_.key); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    set(values_);
}

TakePlayerView::~TakePlayerView() { playback_.unobserve(observer_); }

// A note disables both buttons and drops any drag under way. With scrubbing_ cleared, a later
// release goes to QWidget and never seeks. Whether save is visible depends only on canSave.
// updateGeometry is needed because a note changes the height for a given width.
void TakePlayerView::set(const Values& values) {
    values_ = values;
    const bool enabled = !values_.note;
    play_->setEnabled(enabled);
    save_->setEnabled(enabled);
    save_->setVisible(values_.canSave);
    if (!enabled) {
        dragged_.reset();
        scrubbing_ = false;
    }
    setAccessibleName(accessibleLabel(values_.what, values_.overview.duration));
    relayout();
    updateGeometry();
    update();
}

TakePlayerLayout::Shown TakePlayerView::shown() const {
    return TakePlayerLayout::shown(values_.key, playback_.key(), playback_.playing(), playback_.position(), dragged_);
}

QString TakePlayerView::time() const { return timeText(shown().position, values_.overview.duration); }

// "Pause" while this take plays; otherwise, for example, "Play this mic's last check".
QString TakePlayerView::playLabel() const {
    return shown().playing ? QStringLiteral("Pause") : QStringLiteral("Play ") + QString::fromStdString(values_.what);
}

double TakePlayerView::timeWidth() const {
    // One width for every take up to 99:59, so that players stacked in a list
    // end at the same place and no strip moves as the position counts; only a
    // longer take widens its own.
    const QFont font = Theme::captionFont();
    // The widest time for this take is its length shown as both position and length. A 6000-second
    // take gives "100:00 / 100:00", which is wider than the 00:00 template, so the column widens.
    // The result is rounded up to whole pixels.
    const QString widest = timeText(values_.overview.duration, values_.overview.duration);
    return std::ceil(
        std::max(Fonts::monospacedWidth(font, QStringLiteral("00:00 / 00:00")), Fonts::monospacedWidth(font, widest)));
}

// The strip takes what is left between the play button and the time, less the save button and its
// gap when saving is on. With a 24-pixel button and a 90-pixel time, a 320-wide view with saving
// gives left 30 and right 194, so a width of 164. A narrow view gets width 0, never a negative
// one. The top is always 0, whatever height the note adds.
QRectF TakePlayerView::stripArea() const {
    const double buttonSize = play_->sizeHint().width();
    const double left = buttonSize + rowSpacing;
    double right = width() - rowSpacing - timeWidth();
    if (values_.canSave) right -= rowSpacing + buttonSize;
    return {left, 0, std::max(right - left, 0.0), stripHeight};
}

// The box is made very tall so that only the width limits the wrap. The floor of 1 keeps a zero
// width from giving an empty box. noteSpacing counts only when a note exists.
double TakePlayerView::noteHeight(double width) const {
    if (!values_.note) return 0;
    const QFontMetricsF metrics(Theme::captionFont());
    const QRectF bound = metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), Qt::TextWordWrap,
                                              QString::fromStdString(*values_.note));
    return noteSpacing + std::ceil(bound.height());
}

// noteHeight is already rounded up and stripHeight is whole, so the cast loses nothing.
int TakePlayerView::heightForWidth(int width) const { return static_cast<int>(stripHeight + noteHeight(width)); }

// Asks for 320 wide, with the height that width needs for the note.
QSize TakePlayerView::sizeHint() const {
    const int w = 320;
    return {w, heightForWidth(w)};
}

// The symbol, tooltip and accessible name are set only when the label text changes, so frequent
// playback notices do not reset them. The tooltip starts empty, so the first call always sets
// them. Both buttons are centred in the strip's height. Save is pinned to the right edge even
// while hidden.
void TakePlayerView::relayout() {
    const double buttonSize = play_->sizeHint().width();
    const double rowY = (stripHeight - buttonSize) / 2;
    const QString label = playLabel();
    if (play_->toolTip() != label) {
        play_->setSymbol(shown().playing ? "pause.fill" : "play.fill");
        play_->setToolTip(label);
        play_->setAccessibleName(label);
    }
    play_->setGeometry(0, static_cast<int>(rowY), static_cast<int>(buttonSize), static_cast<int>(buttonSize));
    save_->setGeometry(static_cast<int>(width() - buttonSize), static_cast<int>(rowY), static_cast<int>(buttonSize),
                       static_cast<int>(buttonSize));
}

// The save button's place depends on the width.
void TakePlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TakePlayerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // updateGeometry makes the layout ask for the size hints again after a font or style change.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateGeometry();
}

// Paints in this order: rounded background, noise, other, voice, playhead, time. All of it is
// dimmed to 0.4 opacity under a note. The note itself is drawn after the restore, at full opacity.
void TakePlayerView::paintEvent(QPaintEvent* /*event*/) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Theme::secondaryLabel(appearance);
    const QRectF area = stripArea();
    const Shown now = shown();

    painter.save();
    if (values_.note) painter.setOpacity(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::neonInk);
    painter.drawRoundedRect(area, 6, 6);

    // The strip: noise, then other sounds over it, then the voice on top.
    const QRectF strip = area.adjusted(stripInset, 3, -stripInset, -3);
    const Layers l = layers(values_.overview);
    QColor noise = Theme::neonOrange;
    noise.setAlphaF(0.75f);
    auto fill = [&](const std::vector<float>& values, const QBrush& brush) {
        QPainterPath path;
        for (const QRectF& bar : bars(values, strip)) path.addRoundedRect(bar, 1, 1);
        painter.fillPath(path, brush);
    };
    fill(l.noise, noise);
    fill(l.other, Theme::neonRed);
    QLinearGradient voice(strip.topLeft(), strip.bottomLeft());
    voice.setColorAt(0, Theme::neonCyan);
    voice.setColorAt(1, Theme::neonMagenta);
    fill(l.voice, voice);

    // The playhead with a cyan glow.
    const double x = area.left() + playheadCentre(now.position, values_.overview.duration, area.width());
    QColor glow = Theme::neonCyan;
    // Three stacked bands 8, 6 and 4 pixels wide, each at alpha 0.18, so the glow is strongest
    // where they overlap near the line.
    for (int i = 3; i >= 1; --i) {
        glow.setAlphaF(0.18f);
        painter.fillRect(QRectF(x - 1 - i, area.top(), 2 + 2 * i, area.height()), glow);
    }
    painter.fillRect(QRectF(x - 1, area.top(), 2, area.height()), Qt::white);

    // The time, at its natural size.
    painter.setFont(Theme::captionFont());
    painter.setPen(secondary);
    const QFontMetricsF metrics(painter.font());
    // Centres the ascent-minus-descent box of the text on the strip's middle.
    const double baseline = stripHeight / 2 + (metrics.ascent() - metrics.descent()) / 2;
    // The position counts in cells so it does not jitter; the length stays
    // put and keeps the font's own digits.
    const QString shownTime = time();
    // The part before the slash is the counting position. drawMonospaced's result is used as the
    // offset at which the slash and the length start.
    const qsizetype cut = shownTime.indexOf(QLatin1Char('/'));
    const double position =
        Fonts::drawMonospaced(painter, QPointF(area.right() + rowSpacing, baseline), shownTime.left(cut));
    painter.drawText(QPointF(area.right() + rowSpacing + position, baseline), shownTime.mid(cut));
    painter.restore();

    if (values_.note) {
        painter.setFont(Theme::captionFont());
        painter.setPen(secondary);
        painter.drawText(QRectF(0, stripHeight + noteSpacing, width(), height() - stripHeight - noteSpacing),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(*values_.note));
    }
}

// x is made relative to the strip area before it is mapped to seconds. During a drag only dragged_
// changes, and shown() picks it up. The release clears the drag, ends scrubbing and seeks exactly
// once, to the release position.
void TakePlayerView::scrubTo(double x, bool ended) {
    const QRectF area = stripArea();
    const double position = scrubPosition(x - area.left(), area.width(), values_.overview.duration);
    if (ended) {
        dragged_.reset();
        scrubbing_ = false;
        actions_.seek(values_.key, position);
    } else {
        dragged_ = position;
    }
    update();
}

// A scrub starts only with the left button, inside the strip, and with no note. It moves the
// playhead to the press point at once. Other presses go to QWidget.
void TakePlayerView::mousePressEvent(QMouseEvent* event) {
    if (values_.note || event->button() != Qt::LeftButton || !stripArea().contains(event->position()))
        return QWidget::mousePressEvent(event);
    scrubbing_ = true;
    scrubTo(event->position().x(), false);
}

void TakePlayerView::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only while scrubbing. Qt keeps sending them to the view while the button is
    // held, even outside it. scrubPosition clamps an x beyond either end.
    if (!scrubbing_) return QWidget::mouseMoveEvent(event);
    scrubTo(event->position().x(), false);
}

void TakePlayerView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button's release ends the scrub, and the seek uses the release point.
    if (!scrubbing_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    scrubTo(event->position().x(), true);
}

} // namespace talvane
