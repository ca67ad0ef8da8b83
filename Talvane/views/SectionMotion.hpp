#pragma once

#include <QGraphicsBlurEffect>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace talvane {

// Draws a section part of the way in: faint, blurred and shrunk towards its
// centre as `presence` goes from 1 (all there) to 0 (gone).
class SectionEffect : public QGraphicsBlurEffect {
public:
    static constexpr double fullBlur = 12;
    static constexpr double smallestScale = 0.9;

    enum class Kind {
        fade,        // only the opacity changes
        blurReplace, // it also blurs and shrinks, for the cards that take one another's place
    };

    explicit SectionEffect(Kind kind);

    void setPresence(double presence);
    double presence() const { return presence_; }
    double opacity() const;
    double scale() const;

protected:
    void draw(QPainter* painter) override;

private:
    Kind kind_;
    double presence_ = 1;
};

// A picture of a section on its way out, drawn where the section was. The
// section itself is hidden as it leaves, so the column closes up at once and
// nothing in the picture can be clicked.
class LeavingSection : public QWidget {
public:
    explicit LeavingSection(QWidget* parent);
    void take(const QPixmap& picture, const QRect& where);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

// Brings one section in and out on the panel's motion (the spring, or the
// short ease with reduced motion). The first state and off-screen images show
// and hide it at once; a section that comes back while it is still leaving
// shows at once, whole.
class SectionMotion : public QObject {
public:
    using Kind = SectionEffect::Kind;

    SectionMotion(QWidget* section, Kind kind);

    // `animate` is false for the first state: it is drawn as it is.
    void show(bool shown, bool animate);
    // Puts the section where it is going and drops the picture of a leaving one.
    void finish();

    // The running motion, for tests that drive its time by hand.
    QVariantAnimation& animation() { return *animation_; }
    // The picture of the section while it leaves, else null.
    LeavingSection* leaving() const;

private:
    enum class Phase { resting, entering, leaving };
    void step(double presence);
    void settle();
    void start(double from, double to);

    QWidget* section_;
    Kind kind_;
    QVariantAnimation* animation_;
    QPointer<LeavingSection> picture_;
    Phase phase_ = Phase::resting;
    double presence_ = 1;
};

} // namespace talvane
