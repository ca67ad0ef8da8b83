#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/LiveTracker.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace talvane {

// The soft glow behind the mic ring that swells with the voice level. It is a
// child of the panel's root laid over the ring's place and larger than it, so
// that the ring's own bounds never clip it at its widest (1.22 times the
// ring); it leaves out the ring's disc and lets the mouse through. A level change only moves its scale, in a short
// animation from the scale shown now. Main thread only.
class HaloView : public QWidget {
public:
    static constexpr double maxGrowth = 0.22;
    using Clock = std::function<double()>;

    explicit HaloView(QWidget* parent, Clock clock = {});

    // Places the halo under a ring with this frame (in the parent's coordinates).
    void place(const QRectF& ring);
    void setColor(const QColor& color);
    // Follows the level of `live` (none: stops following and falls back to rest).
    void follow(const LiveMeters* live);
    void refresh();
    void setEnergy(double energy);

    // The glow's colours at its centre, at 30 pt and at its rim, for a ring of radius r.
    struct Gradient {
        double innerAlpha;
        double stop; // where the even glow ends, 0 ... 1 of the radius
        double rimAlpha;
    };
    static Gradient gradient(double radius);

    double energy() const { return energy_; }
    // The glow's scale: where it is going, and where it is shown at `now`.
    double targetScale() const { return 1 + maxGrowth * energy_; }
    double shownScale(double now) const;
    double now() const { return clock_(); }
    const LiveMeters* following() const { return live_; }
    // Whether frames are being drawn: a glide is under way, on screen.
    bool animating() const { return frames_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool gliding() const;

    struct Glide {
        double from, start;
    };

    Clock clock_;
    QColor color_ = Qt::transparent;
    QRectF ring_;
    std::shared_ptr<LiveTracker> tracker_;
    const LiveMeters* live_ = nullptr;
    double energy_ = 0;
    std::optional<Glide> glide_;
    QTimer frames_;
};

// The round emblem at the left of the verdict header: a picture of the
// microphone on a disc, ringed in the colour of the verdict, with the halo
// behind it while the panel listens.
class MicRing : public QWidget {
public:
    // `root`: the panel's root, which holds the halo under the ring.
    MicRing(QWidget* root, QWidget* parent);
    ~MicRing() override;

    void set(const std::optional<DeviceFacts>& device, VerdictLevel level, const LiveMeters* live);

    HaloView* halo() const { return halo_; }
    QColor ringColor() const { return shownTint_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeHalo();
    QColor tint() const;

    QPointer<QWidget> root_;
    QPointer<HaloView> halo_;
    std::optional<DeviceFacts> device_;
    VerdictLevel level_ = VerdictLevel::idle;
    QColor shownTint_;
    QVariantAnimation tintMotion_;
};

} // namespace talvane
