#include "Talvane/views/SectionMotion.hpp"

#include "Talvane/views/Motion.hpp"
#include "Talvane/views/ViewEnvironment.hpp"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace talvane {

SectionEffect::SectionEffect(Kind kind) : kind_(kind) { setPresence(1); }

void SectionEffect::setPresence(double presence) {
    presence_ = presence;
    setBlurRadius(kind_ == Kind::blurReplace ? fullBlur * (1 - std::clamp(presence, 0.0, 1.0)) : 0);
    update();
}

double SectionEffect::opacity() const { return std::clamp(presence_, 0.0, 1.0); }

double SectionEffect::scale() const {
    if (kind_ == Kind::fade) return 1;
    return smallestScale + (1 - smallestScale) * std::clamp(presence_, 0.0, 1.0);
}

void SectionEffect::draw(QPainter* painter) {
    painter->save();
    painter->setOpacity(painter->opacity() * opacity());
    if (const double s = scale(); s != 1) {
        // Shrinks towards the middle, so the card neither slides nor leaves a gap on one side.
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(s, s);
        painter->translate(-centre);
    }
    if (blurRadius() >= 1) {
        QGraphicsBlurEffect::draw(painter);
    } else {
        // The blur's own path for a small radius draws the source straight
        // onto the device, past the opacity and scale set above.
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->drawPixmap(offset, source);
    }
    painter->restore();
}

LeavingSection::LeavingSection(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void LeavingSection::take(const QPixmap& picture, const QRect& where) {
    picture_ = picture;
    setGeometry(where);
    update();
}

void LeavingSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

SectionMotion::SectionMotion(QWidget* section, Kind kind) : QObject(section), section_(section), kind_(kind) {
    animation_ = new QVariantAnimation(this);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
}

void SectionMotion::show(bool shown, bool animate) {
    if (shown == !section_->isHidden()) return;
    animate = animate && !ViewEnvironment::isSnapshot(section_);
    if (shown) {
        // A section called back on its way out is still on screen in the
        // user's eyes: it stays, whole, instead of leaving and coming in again.
        const bool wasLeaving = phase_ == Phase::leaving;
        finish();
        section_->setVisible(true);
        if (!animate || wasLeaving) return;
        phase_ = Phase::entering;
        section_->setGraphicsEffect(new SectionEffect(kind_));
        start(0, 1);
        return;
    }
    // Caught on its way in, it leaves from where it got to.
    const double from = phase_ == Phase::entering ? std::clamp(presence_, 0.0, 1.0) : 1.0;
    finish(); // the picture shows the section itself, not the section under its effect
    // A panel nobody sees has nothing to see leave: when it opens it shows
    // where it is.
    QWidget* column = section_->parentWidget();
    if (animate && column != nullptr && section_->isVisible() && !section_->size().isEmpty()) {
        if (picture_ == nullptr) picture_ = new LeavingSection(column);
        picture_->take(section_->grab(), section_->geometry());
        picture_->setGraphicsEffect(new SectionEffect(kind_));
        picture_->show();
        picture_->raise();
        phase_ = Phase::leaving;
        start(from, 0);
    }
    section_->setVisible(false);
}

void SectionMotion::finish() {
    animation_->stop();
    settle();
}

LeavingSection* SectionMotion::leaving() const {
    return picture_ != nullptr && !picture_->isHidden() ? picture_.data() : nullptr;
}

void SectionMotion::settle() {
    phase_ = Phase::resting;
    section_->setGraphicsEffect(nullptr);
    if (picture_ != nullptr) {
        picture_->setGraphicsEffect(nullptr);
        picture_->hide();
        picture_->take(QPixmap(), QRect());
    }
}

void SectionMotion::start(double from, double to) {
    presence_ = from;
    step(from);
    animation_->setStartValue(from);
    animation_->setEndValue(from);
    animation_->setCurrentTime(0);
    Motion::run(*animation_, to, section_);
}

void SectionMotion::step(double presence) {
    if (phase_ == Phase::resting) return;
    presence_ = presence;
    // The spring passes its end before it settles: the section is whole (or
    // gone) from the first time it gets there. The animation may run on; it
    // is no longer listened to.
    if ((phase_ == Phase::entering && presence >= 1) || (phase_ == Phase::leaving && presence <= 0)) {
        settle();
        return;
    }
    QWidget* target = phase_ == Phase::entering ? section_ : picture_.data();
    if (target == nullptr) return;
    if (auto* effect = dynamic_cast<SectionEffect*>(target->graphicsEffect())) effect->setPresence(presence);
}

} // namespace talvane
