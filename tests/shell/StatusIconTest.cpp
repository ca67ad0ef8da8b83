#include "Talvane/shell/StatusIcon.hpp"

#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

// A point of the drawing (origin bottom left, 18 units across) in an image
// of `pixels`.
QColor at(const QImage& image, double x, double y) {
    const double scale = image.width() / StatusIcon::designSize;
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>((StatusIcon::designSize - y) * scale));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24 && a.alpha() > 200;
}

TEST(StatusIcon, TheBarIsDarkInTheDarkAppearanceAndUnderGnomesTopBar) {
    struct Case {
        Appearance appearance;
        const char* desktop;
        bool dark;
    };
    for (const auto& c : {Case{Appearance::dark, "KDE", true}, Case{Appearance::light, "KDE", false},
                          Case{Appearance::light, "GNOME", true}, Case{Appearance::light, "ubuntu:GNOME", true},
                          Case{Appearance::light, "GNOME-Flashback:Unity", false}, Case{Appearance::light, "", false},
                          Case{Appearance::light, "XFCE", false}}) {
        EXPECT_EQ(StatusIcon::barIsDark(c.appearance, c.desktop), c.dark) << c.desktop;
    }
}

TEST(StatusIcon, IdleIsAnOutlineInThePartsColourOnEitherBar) {
    test::qtApp();
    for (const bool dark : {false, true}) {
        const QImage image = StatusIcon::draw(StatusIcon::look(VerdictLevel::idle, false, dark), 48);
        EXPECT_EQ(at(image, 9, 12).alpha(), 0) << "the capsule's inside stays empty";
        EXPECT_TRUE(near(at(image, 5.85, 11), StatusIcon::partsColor(dark))) << "the capsule's rim";
        EXPECT_TRUE(near(at(image, 9, 4.55), StatusIcon::partsColor(dark))) << "the arc passes under the capsule";
        EXPECT_TRUE(near(at(image, 9, 3.3), StatusIcon::partsColor(dark))) << "the stem";
        EXPECT_TRUE(near(at(image, 7, 1.6), StatusIcon::partsColor(dark))) << "the base";
        EXPECT_EQ(at(image, 15.5, 15.5).alpha(), 0) << "no recording dot";
    }
    EXPECT_GT(StatusIcon::partsColor(true).lightness(), 240);
    EXPECT_LT(StatusIcon::partsColor(false).lightness(), 40);
}

TEST(StatusIcon, LevelsFillTheCapsuleAndPoorCarriesTheWhiteMark) {
    test::qtApp();
    const QImage fair = StatusIcon::draw(StatusIcon::look(VerdictLevel::fair, false, false), 48);
    EXPECT_TRUE(near(at(fair, 9, 12), Theme::levelColor(VerdictLevel::fair, Appearance::light)));
    EXPECT_TRUE(near(at(fair, 7, 12), Theme::levelColor(VerdictLevel::fair, Appearance::light)));

    const QImage poor = StatusIcon::draw(StatusIcon::look(VerdictLevel::poor, true, true), 48);
    EXPECT_TRUE(near(at(poor, 9, 12.8), QColor(255, 255, 255))) << "the bar of the mark";
    EXPECT_TRUE(near(at(poor, 9, 9.05), QColor(255, 255, 255))) << "the dot of the mark";
    EXPECT_TRUE(near(at(poor, 7, 12), Theme::levelColor(VerdictLevel::poor, Appearance::dark)));
    EXPECT_TRUE(near(at(poor, 15.5, 15.5), Theme::recordingRed(Appearance::dark))) << "the recording dot";
}

TEST(StatusIcon, EverySizeIsDrawnAndOpacityFades) {
    test::qtApp();
    const QIcon icon = StatusIcon::icon(StatusIcon::look(VerdictLevel::good, false, false));
    for (const int size : StatusIcon::sizes) EXPECT_EQ(icon.pixmap(size, size).width(), size);
    auto faded = StatusIcon::look(VerdictLevel::good, false, false);
    faded.opacity = 0.25;
    const int full = at(StatusIcon::draw(StatusIcon::look(VerdictLevel::good, false, false), 32), 9, 12).alpha();
    const int low = at(StatusIcon::draw(faded, 32), 9, 12).alpha();
    EXPECT_EQ(full, 255);
    EXPECT_NEAR(low, 64, 3);
}

} // namespace
} // namespace talvane
