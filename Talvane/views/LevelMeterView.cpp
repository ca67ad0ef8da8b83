/*
 * Draws the level meter and keeps its repaints small. The tracker calls refresh whenever the live
 * meters change. refresh builds a Reading, or none while not listening, and apply decides whether
 * anything visible can have changed. redraw works out the lit LED count, the clip lamp, the peak
 * and floor marks, stores them, and invalidates only the regions that changed. paintEvent then
 * draws from the stored values. box() measures every position upward from the bottom edge.
 */
#include "Talvane/views/LevelMeterView.hpp"

#include "Talvane/views/Theme.hpp"
#include "core/diagnosis/Parts.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace talvane {

namespace {

// The measurement's floor: anything lower, or not a number, counts as this.
constexpr float silentLevelDB = -140;

// Example: NaN and −200 both become −140.
float finiteLevel(float db) { return std::isnan(db) ? silentLevelDB : std::max(db, silentLevelDB); }

// Monotonic seconds, so the peak hold is unaffected by changes to the wall clock.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QColor ledRule(float db) {
    if (db >= -6) return Theme::neonRed;
    if (db >= -18) return Theme::neonYellow;
    return Theme::neonGreen;
}

// The share of the scale (single precision, as the marks are placed) of a level.
float fraction(float db) { return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f); }

// The call range and its target as shares of the scale.
const float bandLow = fraction(Parts::callRangeDB.lower);
const float bandHigh = fraction(Parts::callRangeDB.upper);
const float bandMid = fraction(Parts::targetDB);

} // namespace

LevelMeterView::LevelMeterView(const LiveMeters& live, QWidget* parent, Clock clock)
    : QWidget(parent),
      live_(live),
      tracker_(LiveTracker::make(MainQueue::shared())),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)) {
    // Redrawn after every change of the meters, once the new value is in place.
    QPointer<LevelMeterView> self(this);
    // The QPointer makes a callback that arrives after the view is gone do nothing.
    tracker_->track([self] {
        if (self) self->refresh();
    });
}

int LevelMeterView::litCount(const Reading& reading) {
    const float level = std::min(finiteLevel(reading.levelDB), 0.0f);
    // Example: −30 dB lights 15 LEDs, 0 dB or more lights 30, −59 dB lights 0 and −61 dB gives −1.
    return static_cast<int>(std::floor((level + 60) / stepDB));
}

// LED i starts at −60 + 2·i dB: LED 27 (−6) is red, LED 21 (−18) is yellow and LED 20 is green.
QColor LevelMeterView::litColor(int i) { return ledRule(-60 + stepDB * static_cast<float>(i)); }

QColor LevelMeterView::unlitColor(int i) { return Theme::withAlpha(litColor(i), 0.13); }

void LevelMeterView::setListening(bool listening) {
    if (listening == listening_) return;
    listening_ = listening;
    refresh();
}

void LevelMeterView::refresh() {
    const Meters& meters = live_.meters.get();
    if (!listening_) return apply(std::nullopt);
    apply(Reading{meters.levelDB, meters.peakDB, meters.signalClipped,
                  meters.pauseNoiseDB ? meters.pauseNoiseDB : meters.floorDB});
}

void LevelMeterView::apply(const std::optional<Reading>& reading) {
    if (!reading) {
        // Still nothing to show: no redraw.
        if (!reading_) return;
        reading_.reset();
        return redraw();
    }
    if (reading_ != reading) {
        reading_ = reading;
        return redraw();
    }
    // The same reading: only the falling peak marker can move.
    const double now = clock_();
    // The held peak stays put for 1.5 s after it was taken.
    if (now - hold_.at <= 1.5) return;
    // Afterwards it falls 20 dB per second; e.g. held at −10 dB at t = 0, it stands at −20 dB at t
    // = 2.
    const double decayed = hold_.db - 20 * (now - hold_.at - 1.5);
    const float level = finiteLevel(reading->levelDB);
    // The marker moves only while it is above the level. At a level of −60 dB or less, it moves
    // only while it is still on the scale.
    if (level <= -60 ? decayed > -60 : level < decayed) redraw();
}

void LevelMeterView::redraw() {
    // With no room for the scale, nothing is stored, and the next resize redraws.
    if (height() <= 20) return;
    redraws_ += 1;
    const int lit = reading_ ? litCount(*reading_) : -1;
    if (lit != litCount_) {
        // Only LEDs between the old and new counts change; e.g. 10 to 14 repaints LEDs 10 to 13. A
        // negative old count repaints all of them.
        const int from = litCount_ < 0 ? 0 : std::max(std::min(litCount_, lit), 0);
        const int to = litCount_ < 0 ? ledCount : std::min(std::max(litCount_, lit), ledCount);
        // One pixel of margin covers antialiased edges.
        if (from < to) update(ledBox(from).united(ledBox(to - 1)).toAlignedRect().adjusted(-1, -1, 1, 1));
        litCount_ = lit;
    }

    const bool clip = reading_ && reading_->clipped;
    if (clip != clipLit_) {
        clipLit_ = clip;
        update(box(8, height() - 11, 14, 7).toAlignedRect().adjusted(-1, -1, 1, 1));
    }

    std::optional<float> peak;
    if (reading_) {
        const double now = clock_();
        // Clamping at 0 keeps the full hold during its first 1.5 s.
        float decayed = hold_.db - 20 * static_cast<float>(std::max(now - hold_.at - 1.5, 0.0));
        const float peakDB = finiteLevel(reading_->peakDB);
        // A peak at or above the falling marker takes the hold over and restarts its timer.
        if (peakDB >= decayed) {
            hold_ = {peakDB, now};
            decayed = peakDB;
        }
        // The marker never shows below the current level.
        const float shown = std::max(decayed, finiteLevel(reading_->levelDB));
        if (shown >= -60) peak = shown;
    }
    std::optional<float> floor;
    // The floor mark shows only when the floor is a number on the scale.
    if (reading_ && reading_->floorDB && !std::isnan(*reading_->floorDB) && *reading_->floorDB >= -60)
        floor = reading_->floorDB;
    if (peak != peakShown_ || floor != floorShown_) {
        peakShown_ = peak;
        floorShown_ = floor;
        // The marks span the scale's height; repaint the strips they move in.
        update(QRect(0, 0, 24, height()));
    }
}

double LevelMeterView::yOf(float db) const {
    // Example: at height 320 the scale is 300, so −30 dB lies 156 above the bottom.
    const double scale = height() - 20;
    return 6 + scale * static_cast<double>(fraction(finiteLevel(db)));
}

// Turns a box measured upward from the bottom into widget coordinates, which run downward.
QRectF LevelMeterView::box(double x, double y, double w, double h) const { return {x, height() - y - h, w, h}; }

QRectF LevelMeterView::ledBox(int i) const {
    const double scale = height() - 20;
    // Example: a 300 scale gives 10-pixel slots with LEDs 8.5 tall, and never less than 1.
    return box(8, 6 + i * scale / ledCount, 14, std::max(scale / ledCount - 1.5, 1.0));
}

void LevelMeterView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Every LED moved, so the next redraw invalidates all of them.
    litCount_ = -1;
    redraw();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::neonInk);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // The background is always drawn; the scale is drawn only when there is room for it.
    if (height() <= 20) return;
    const double h = height(), w = width(), scale = h - 20;

    for (int i = 0; i < ledCount; ++i) {
        p.setBrush(i < litCount_ ? litColor(i) : unlitColor(i));
        p.drawRoundedRect(ledBox(i), 1, 1);
    }
    p.setBrush(clipLit_ ? Theme::neonRed : Theme::withAlpha(Theme::neonRed, 0.15));
    p.drawRoundedRect(box(8, h - 11, 14, 7), 2, 2);

    p.fillRect(box(4, 6 + scale * bandLow, 2, scale * (bandHigh - bandLow)), Theme::withAlpha(Theme::neonGreen, 0.55));
    p.fillRect(box(3, 6 + scale * bandMid - 0.5, 4, 1), Theme::neonGreen);
    if (floorShown_) p.fillRect(box(2, yOf(*floorShown_) - 0.75, 5, 1.5), Theme::neonOrange);
    if (peakShown_) {
        p.setBrush(ledRule(*peakShown_));
        // A peak above 0 dB is drawn at the top of the scale, coloured by its own level.
        p.drawRoundedRect(box(7, yOf(std::min(*peakShown_, 0.0f)) - 1, 16, 2), 1, 1);
    }

    QFont font = Fonts::rounded(7, Fonts::Weight::medium);
    p.setFont(font);
    p.setPen(Theme::withAlpha(Qt::white, 0.45));
    const QFontMetricsF metrics(font);
    for (const int db : labelDB) {
        // Negative labels use the typographic minus sign.
        const QString text = db < 0 ? QString(QChar(0x2212)) + QString::number(-db) : QString::number(db);
        const QRectF frame = box(22, yOf(static_cast<float>(db)) - 4.5, w - 24, 9);
        // The scale stays put: the font's own digits, which do not spread apart.
        const double width = metrics.horizontalAdvance(text);
        const double baseline = frame.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        // Labels are right-aligned 2 pixels in from the right edge and centred on their level.
        p.drawText(QPointF(frame.right() - width, baseline), text);
    }
}

} // namespace talvane
