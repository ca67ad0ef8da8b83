/*
 * Shows a waveform of the live audio with a legend row under it, and a centred hint over the
 * waveform while no voice has been marked. A tracker created on the main queue calls refresh,
 * which reads the live marks and part ratings, passes the noise level and the reduce-motion
 * setting on to the waveform, and repaints only when the legend or the hint's visibility changes.
 * paintEvent draws the entries from TimelineLegend::items from left to right as a swatch and a
 * label each, with "last 5 s" aligned to the right edge. resizeEvent keeps the waveform and the
 * hint on the same strip of waveformHeight at the top.
 */
#include "Talvane/views/VoiceTimeline.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace talvane {

namespace {

constexpr int spacing = 6;
constexpr int legendHeight = 16;

// Scales the colour's own alpha; white at 0.6 gives alpha 0.6.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// The hint over an empty waveform. The waveform paints every pixel of its
// rectangle, so anything its parent paints there is covered: the hint is a
// child of its own, stacked over the waveform, that lets the mouse through.
class TimelineHint : public QWidget {
public:
    explicit TimelineHint(QWidget* parent) : QWidget(parent) {
        // Clicks pass through to the waveform, and without a system background only the text
        // covers it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(Theme::smallFont());
        p.setPen(withOpacity(Qt::white, 0.6));
        p.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromUtf8(VoiceTimeline::hint));
    }
};

} // namespace

std::vector<TimelineLegend::Item> TimelineLegend::items() const {
    std::vector<Item> out;
    out.push_back({Swatch::voiceGradient, "Voice", 1, false});
    const bool poor = noise == VerdictLevel::poor, fair = noise == VerdictLevel::fair;
    out.push_back({Swatch::background,
                   poor   ? "Loud background noise"
                   : fair ? "Some background noise"
                          : "Background noise",
                   poor   ? 1.0
                   : fair ? 0.8
                          : 0.6,
                   false});
    if (others) out.push_back({Swatch::others, "Other sounds", 1, false});
    out.push_back({Swatch::target, "Target", 1, true});
    if (clipped) out.push_back({Swatch::distortion, "Distortion", 1, false});
    return out;
}

// The first background part whose finding is the noisy issue gives the level; without one the
// result is good, which gives the plainest background entry.
VerdictLevel VoiceTimeline::noiseLevel(const std::vector<PartLine>& parts) {
    for (const auto& line : parts)
        if (line.rating.part == Part::background && line.rating.finding && line.rating.finding->issue == Issue::noisy)
            return line.rating.level;
    return VerdictLevel::good;
}

VoiceTimeline::VoiceTimeline(const LiveMeters& live, QWidget* parent)
    : QWidget(parent), live_(live), tracker_(LiveTracker::make(MainQueue::shared())) {
    waveform_ = new WaveformView(live, this);
    hint_ = new TimelineHint(this);
    hint_->raise();
    setAccessibleName(QString::fromUtf8(spoken));
    // The tracker may call back after the widget is gone; the guarded pointer is then null and
    // refresh is skipped.
    QPointer<VoiceTimeline> self(this);
    tracker_->track([self] {
        if (self) self->refresh();
    });
}

// 520 wide; the height stacks the waveform, the gap and the legend row.
QSize VoiceTimeline::sizeHint() const { return {520, waveformHeight + spacing + legendHeight}; }

void VoiceTimeline::refresh() {
    const auto& marks = live_.marks.get();
    const VerdictLevel noise = noiseLevel(live_.parts.get());
    const TimelineLegend legend{noise, marks.others, marks.clipped};
    // The hint shows for as long as no voice has been marked.
    const bool hintShown = !marks.voice;
    // The waveform weighs the background of the columns it takes in from now on.
    waveform_->noise = noise;
    // Runs on each refresh, so a change of the reduce-motion setting is picked up with the next
    // live update.
    followMotion();
    if (legend != legend_ || hintShown != showsHint_) {
        legend_ = legend;
        showsHint_ = hintShown;
        hint_->setVisible(showsHint_);
        update();
    }
}

void VoiceTimeline::followMotion() {
    const bool still = ViewEnvironment::reduceMotion(this);
    // Acts only on a change, so the waveform's pulse is not restarted on every refresh.
    if (still == still_) return;
    still_ = still;
    waveform_->still = still;
    waveform_->pulse(!still);
}

void VoiceTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    waveform_->setGeometry(0, 0, width(), waveformHeight);
    hint_->setGeometry(0, 0, width(), waveformHeight);
}

void VoiceTimeline::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFont font = Theme::captionFont();
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double top = waveformHeight + spacing;
    const double mid = top + legendHeight / 2.0;
    double x = 0;
    for (const auto& item : legend_.items()) {
        // Swatches are 12 wide and centred on mid: 2 tall for the dashed target, 4 tall for the
        // rest.
        const QRectF swatch(x, mid - (item.dashed ? 1 : 2), 12, item.dashed ? 2 : 4);
        switch (item.swatch) {
            case TimelineLegend::Swatch::voiceGradient: {
                QLinearGradient g(swatch.topLeft(), swatch.topRight());
                g.setColorAt(0, Theme::neonCyan);
                g.setColorAt(1, Theme::neonMagenta);
                p.setPen(Qt::NoPen);
                p.setBrush(g);
                p.drawRoundedRect(swatch, 2, 2);
                break;
            }
            case TimelineLegend::Swatch::target: {
                QPen pen(Theme::neonGreen, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
                pen.setDashPattern({1.5, 1}); // 3 and 2 points at a 2-point line
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(swatch, 1, 1);
                break;
            }
            default: {
                const QColor base =
                    item.swatch == TimelineLegend::Swatch::background ? Theme::neonOrange : Theme::neonRed;
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(base, item.opacity));
                p.drawRoundedRect(swatch, 2, 2);
            }
        }
        // 12 for the swatch and 4 for the gap before its label.
        x += 12 + 4;
        const QString label = QString::fromStdString(item.label);
        p.setPen(Theme::secondaryLabel(appearance));
        // A baseline of mid plus half of (ascent - descent) centres the text on the swatches'
        // midline.
        p.drawText(QPointF(x, mid + (metrics.ascent() - metrics.descent()) / 2), label);
        // 10 pixels separate a label from the next swatch.
        x += metrics.horizontalAdvance(label) + 10;
    }
    const QString last = QStringLiteral("last 5 s");
    p.setPen(Theme::tertiaryLabel(appearance));
    p.drawText(QPointF(width() - metrics.horizontalAdvance(last), mid + (metrics.ascent() - metrics.descent()) / 2),
               last);
}

} // namespace talvane
