#include "Talvane/views/SectionMotion.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

class Solid : public QWidget {
public:
    Solid(QColor colour, int height, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// A column of a red section over a blue one, laid out off screen.
struct Column {
    QApplication& app = talvane::test::qtApp();
    QWidget root;
    Solid* section;
    Solid* below;
    SectionMotion* motion;

    explicit Column(SectionMotion::Kind kind, int height = 40) {
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        section = new Solid(Qt::red, height, &root);
        below = new Solid(Qt::blue, 40, &root);
        layout->addWidget(section);
        layout->addWidget(below);
        layout->addStretch();
        root.resize(400, 300);
        root.show(); // a hidden window has nothing to see leave
        layout->activate();
        motion = new SectionMotion(section, kind);
    }

    void settleLayout() const { root.layout()->activate(); }
    QVariantAnimation& animation() const { return motion->animation(); }
    // Moves the running motion to `fraction` of its time.
    void at(double fraction) const { animation().setCurrentTime(static_cast<int>(animation().duration() * fraction)); }
    SectionEffect* effectOn(const QWidget* widget) const {
        return widget == nullptr ? nullptr : dynamic_cast<SectionEffect*>(widget->graphicsEffect());
    }
};

} // namespace

// A section that leaves gives up its room and its clicks at once and goes out
// as a picture where it stood; a fading section only fades, a card that is
// replaced also blurs and shrinks.
TEST(SectionMotion, ALeavingSectionGivesUpItsRoomAtOnceAndGoesOutAsAPicture) {
    for (const auto kind : {SectionMotion::Kind::fade, SectionMotion::Kind::blurReplace}) {
        const bool replace = kind == SectionMotion::Kind::blurReplace;
        SCOPED_TRACE(replace ? "blur-replace" : "fade");
        Column column(kind);
        const QRect stood = column.section->geometry();
        column.motion->show(false, true);
        EXPECT_TRUE(column.section->isHidden());
        column.settleLayout();
        EXPECT_EQ(column.below->y(), 0); // the room is given up at once

        LeavingSection* picture = column.motion->leaving();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->geometry(), stood);
        EXPECT_EQ(column.root.childAt(stood.center()), column.below); // clicks pass through
        ASSERT_EQ(column.animation().state(), QAbstractAnimation::Running);

        column.at(0.15);
        const SectionEffect* effect = column.effectOn(picture);
        ASSERT_NE(effect, nullptr);
        EXPECT_GT(effect->opacity(), 0);
        EXPECT_LT(effect->opacity(), 1);
        if (replace) {
            EXPECT_GT(effect->blurRadius(), 1);
            EXPECT_LT(effect->scale(), 1);
            EXPECT_GE(effect->scale(), SectionEffect::smallestScale);
        } else {
            EXPECT_EQ(effect->blurRadius(), 0);
            EXPECT_EQ(effect->scale(), 1);
        }
        column.at(1);
        EXPECT_EQ(column.motion->leaving(), nullptr);
    }
}

// Coming in mirrors going out; a section called back while it leaves shows at
// once, whole; the first state, a hidden window, images and reduced motion.
TEST(SectionMotion, ComesInAsItGoesOutAndShowsAtOnceWhenCalledBackOnItsWayOut) {
    Column column(SectionMotion::Kind::blurReplace);
    column.motion->show(false, false); // the first state: no motion
    EXPECT_TRUE(column.section->isHidden());
    EXPECT_EQ(column.motion->leaving(), nullptr);

    column.motion->show(true, true);
    EXPECT_FALSE(column.section->isHidden());
    const SectionEffect* effect = column.effectOn(column.section);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->opacity(), 0);
    EXPECT_EQ(effect->scale(), SectionEffect::smallestScale);
    EXPECT_EQ(effect->blurRadius(), SectionEffect::fullBlur);
    column.at(0.15);
    EXPECT_GT(column.effectOn(column.section)->scale(), SectionEffect::smallestScale);
    column.at(1);
    EXPECT_EQ(column.section->graphicsEffect(), nullptr);

    column.settleLayout();
    column.motion->show(false, true);
    column.at(0.1);
    ASSERT_NE(column.motion->leaving(), nullptr);
    column.motion->show(true, true);
    EXPECT_FALSE(column.section->isHidden());
    EXPECT_EQ(column.section->graphicsEffect(), nullptr);
    EXPECT_EQ(column.motion->leaving(), nullptr);

    // Leaving halfway in, it goes out from where it got to.
    column.motion->show(false, false);
    column.motion->show(true, true);
    column.at(0.1);
    const double reached = column.effectOn(column.section)->presence();
    ASSERT_GT(reached, 0);
    ASSERT_LT(reached, 1);
    column.motion->show(false, true);
    ASSERT_NE(column.motion->leaving(), nullptr);
    EXPECT_DOUBLE_EQ(column.effectOn(column.motion->leaving())->presence(), reached);

    column.motion->show(true, true);
    column.root.hide(); // nobody sees it leave
    column.motion->show(false, true);
    EXPECT_TRUE(column.section->isHidden());
    EXPECT_EQ(column.motion->leaving(), nullptr);
    column.root.show();

    ViewEnvironment::setReduceMotion(column.root, true);
    column.motion->show(true, true);
    EXPECT_EQ(column.animation().duration(), 200);
    column.motion->show(false, true);
    EXPECT_EQ(column.animation().duration(), 200);

    ViewEnvironment::setSnapshot(column.root, true);
    column.motion->show(true, true);
    EXPECT_EQ(column.section->graphicsEffect(), nullptr);
    column.motion->show(false, true);
    EXPECT_EQ(column.motion->leaving(), nullptr);
}

// The effect really draws the card fainter and smaller, blur and all: the
// red card halfway in is half as strong in its middle and no longer reaches
// the edges it fills when whole.
TEST(SectionMotion, TheCardIsDrawnFainterAndSmallerTowardsItsMiddle) {
    Column column(SectionMotion::Kind::blurReplace, 200);
    const auto draw = [&] {
        QImage image(column.root.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        column.root.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const int middle = column.section->height() / 2;
    const QImage whole = draw();
    EXPECT_EQ(whole.pixelColor(1, middle), QColor(Qt::red));

    auto* effect = new SectionEffect(SectionMotion::Kind::blurReplace);
    effect->setPresence(0.5);
    column.section->setGraphicsEffect(effect);
    const QImage half = draw();
    EXPECT_NEAR(half.pixelColor(200, middle).green(), 128, 16); // half red over white
    EXPECT_GT(half.pixelColor(1, middle).green(), 235);         // shrunk away from the edge
    EXPECT_GT(half.pixelColor(200, 1).green(), 225);
}
