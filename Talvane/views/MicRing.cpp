/*
 * Draws the round mic badge and the glow around it. MicRing paints a card-coloured disc with the
 * device picture and a tinted outline, fading the tint when the verdict level changes; it creates
 * a HaloView as a child of a root widget and places it around itself in root coordinates on every
 * move and resize. The HaloView follows a LiveMeters through a LiveTracker, turns its level into
 * an energy from 0 to 1, and glides the glow to the matching size over 0.12 s, repainting on a 16
 * ms timer that runs only while a glide is under way and the view is visible. With reduced motion
 * the halo stops following.
 */
#include "Talvane/views/MicRing.hpp"

#include "Talvane/views/DevicePicture.hpp"
#include "Talvane/views/Motion.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace talvane {

namespace {

constexpr double glideSeconds = 0.12;
constexpr double evenRadius = 30; // the glow is even out to here, in points
constexpr double fadeWidth = 14;  // and has faded out this much further out
constexpr double evenAlpha = 0.45;

// Seconds on the steady clock; only differences between readings are used.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Ease-out: fast at first, settling at the end.
double easeOut(double t) {
    // Built once on first use; t is clamped, so times before or after the glide give its ends.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

} // namespace

HaloView::HaloView(QWidget* parent, Clock clock)
    : QWidget(parent),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)),
      tracker_(LiveTracker::make(MainQueue::shared())) {
    // The halo lies over the root without taking clicks and paints only its glow.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    frames_.setInterval(16);
    // Each tick repaints and then stops the timer once the glide is over or the view is hidden;
    // the last repaint shows the final size.
    QObject::connect(&frames_, &QTimer::timeout, this, [this] {
        update();
        if (!gliding() || !isVisible()) frames_.stop();
    });
}

bool HaloView::gliding() const { return glide_ && now() < glide_->start + glideSeconds; }

void HaloView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A glide still under way when the view reappears resumes its frames.
    if (gliding()) frames_.start();
}

void HaloView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

// A 30-point radius gives rim 0.45 and stop 1; 37 gives rim 0.45 × (1 − 7/14) = 0.225 and stop
// 30/37 ≈ 0.81; 44 or more gives rim 0; below 30 the rim is held at 0.45.
HaloView::Gradient HaloView::gradient(double radius) {
    // Small glows would get a rim brighter than their middle: the rim is held
    // at the glow's own alpha at most.
    const double edge = std::min(evenAlpha * std::max(0.0, 1 - (radius - evenRadius) / fadeWidth), evenAlpha);
    return {evenAlpha, std::min(evenRadius / radius, 1.0), edge};
}

void HaloView::place(const QRectF& ring) {
    ring_ = ring;
    // Room for the widest glow around the ring, and a pixel for smoothing.
    const double grow = ring.width() * maxGrowth / 2 + 1;
    // ring is in root coordinates, as is the halo's own geometry.
    setGeometry(ring.adjusted(-grow, -grow, grow, grow).toAlignedRect());
    update();
}

void HaloView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

// Passing the same meters again keeps the running chain; other meters start a new one; null
// cancels the chain and glides the glow to rest. The QPointer makes a late re-run do nothing after
// the view is deleted.
void HaloView::follow(const LiveMeters* live) {
    if (live) {
        if (live == live_) return;
        live_ = live;
        QPointer<HaloView> self(this);
        tracker_->track([self] {
            if (self) self->refresh();
        });
        return;
    }
    if (!live_) return;
    live_ = nullptr;
    tracker_->cancel();
    setEnergy(0);
}

void HaloView::refresh() {
    double e = 0;
    if (live_) {
        // Reading the level here registers it with the tracker.
        const float level = live_->meters.get().levelDB;
        // A level that is not a number counts as silence.
        e = std::isnan(level) ? 0 : std::clamp((static_cast<double>(level) + 60) / 60, 0.0, 1.0);
    }
    setEnergy(e);
}

void HaloView::setEnergy(double energy) {
    // Energy is kept in steps of 1/64: 0.51 becomes round(32.64) / 64 = 33/64, so jitter within a
    // step starts no new glide; a non-finite energy counts as 0.
    const double q = std::round(64 * (std::isfinite(energy) ? std::clamp(energy, 0.0, 1.0) : 0)) / 64;
    if (q == energy_) return;
    const double t = now();
    // The glide starts from the scale shown now, so an interrupted glide carries on without a
    // jump.
    const double from = shownScale(t);
    energy_ = q;
    glide_ = Glide{from, t};
    // An off-screen render shows where the glow is going.
    if (ViewEnvironment::isSnapshot(this)) glide_.reset();
    update();
    if (isVisible()) frames_.start();
}

// A start in the future is treated as the glide's beginning.
double HaloView::shownScale(double now) const {
    if (!glide_) return targetScale();
    const double t = (now - glide_->start) / glideSeconds;
    if (t >= 1) return targetScale();
    return glide_->from + (targetScale() - glide_->from) * easeOut(std::max(t, 0.0));
}

void HaloView::paintEvent(QPaintEvent*) {
    // Nothing is drawn for an empty ring or a fully transparent colour.
    if (ring_.width() <= 0 || color_.alpha() == 0) return;
    const double r = ring_.width() / 2;
    const Gradient g = gradient(r);
    // An off-screen render shows the glow where it is going.
    const double scaled = r * (ViewEnvironment::isSnapshot(this) ? targetScale() : shownScale(now()));
    // ring_ and pos() are both in root coordinates, so their difference is the ring's centre in
    // the halo's own coordinates.
    const QPointF centre = QRectF(ring_).center() - QPointF(pos());
    QRadialGradient radial(centre, scaled);
    radial.setColorAt(0, Theme::withOpacity(color_, g.innerAlpha));
    radial.setColorAt(g.stop, Theme::withOpacity(color_, g.innerAlpha));
    radial.setColorAt(1, Theme::withOpacity(color_, g.rimAlpha));
    QPainterPath glow;
    glow.addEllipse(centre, scaled, scaled);
    QPainterPath disc;
    disc.addEllipse(centre, r, r);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Only the glow outside the ring's disc is filled.
    p.fillPath(glow.subtracted(disc), radial);
}

MicRing::MicRing(QWidget* root, QWidget* parent) : QWidget(parent), root_(root) {
    // Without a root there is no halo, and every halo step is skipped.
    if (root_) halo_ = new HaloView(root_);
    // Equal start and end values so nothing moves before the first level change.
    shownTint_ = tint();
    tintMotion_.setStartValue(shownTint_);
    tintMotion_.setEndValue(shownTint_);
    QObject::connect(&tintMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shownTint_ = v.value<QColor>();
        if (halo_) halo_->setColor(shownTint_);
        update();
    });
}

MicRing::~MicRing() {
    // The halo's parent is the root, not the ring, so the ring deletes it; the QPointer is null if
    // the root deleted it first.
    if (halo_) delete halo_.data();
}

QColor MicRing::tint() const { return Theme::tintColor(level_, ViewEnvironment::appearance(this)); }

void MicRing::set(const std::optional<DeviceFacts>& device, VerdictLevel level, const LiveMeters* live) {
    const bool reduceMotion = ViewEnvironment::reduceMotion(this);
    if (device != device_) {
        device_ = device;
        update();
    }
    if (level != level_) {
        level_ = level;
        tintMotion_.stop();
        // The fade starts from the tint shown now, so an interrupted fade continues from where it
        // was.
        tintMotion_.setStartValue(shownTint_);
        Motion::run(tintMotion_, tint(), this);
    }
    if (halo_) {
        halo_->setColor(shownTint_);
        halo_->follow(reduceMotion ? nullptr : live);
    }
}

void MicRing::placeHalo() {
    if (!halo_ || !root_) return;
    // The ring's top-left corner mapped into root coordinates, with the ring's size.
    halo_->place(QRectF(mapTo(root_, QPoint(0, 0)), QSizeF(size())));
    // Above the card that holds the ring; the glow leaves out the ring's own
    // opaque disc, so it shows as if it lay beneath the ring.
    halo_->raise();
}

void MicRing::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeHalo();
}

void MicRing::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHalo();
}

void MicRing::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    const QRectF frame(rect());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::cardColor(appearance));
    p.drawEllipse(frame);
    // A 46-point picture centred in the disc.
    const double picture = 46;
    DevicePicture::paint(p,
                         QRectF(frame.center().x() - picture / 2, frame.center().y() - picture / 2, picture, picture),
                         device_, appearance, ViewEnvironment::isSnapshot(this));
    // The outline lies inside the disc's edge.
    QPen pen(shownTint_, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A 3-point pen on an ellipse inset by 1.5 puts the stroke's outer edge on the disc's edge.
    p.drawEllipse(frame.adjusted(1.5, 1.5, -1.5, -1.5));
}

} // namespace talvane
