/*
 * Checks the tray icon's drawing by sampling pixels. Each test asks StatusIcon for a look (level,
 * recording, dark bar), renders it at a pixel size, and reads points given in the 18-unit design
 * space through at(), which flips y. near() accepts a colour within 24 per channel that is nearly
 * opaque, so antialiased edges do not fail a check. The last test lays every state over a dark and
 * a light bar and counts the pixels in each part's box that reach a contrast of 3:1.
 */
#include "Talvane/shell/StatusIcon.hpp"

#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace talvane {
namespace {

// A point of the drawing (origin bottom left, 18 units across) in an image
// of `pixels`.
QColor at(const QImage& image, double x, double y) {
    // A 48-pixel image gives a scale of 48 / 18 ≈ 2.67, so the design point (9, 12) lands on pixel
    // (24, 16); y is counted down from the top as (18 − 12) × 2.67.
    const double scale = image.width() / StatusIcon::designSize;
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>((StatusIcon::designSize - y) * scale));
}

// Alpha must also exceed 200, so a faint fringe of the right hue does not count as the part.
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
    // A light appearance gives a dark bar for "GNOME" and "ubuntu:GNOME" but not for
    // "GNOME-Flashback:Unity", so a desktop string that merely starts with GNOME is not enough.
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
        // Both bar shades are tried because the parts colour follows the bar: near white for a
        // dark bar and near black for a light one, as the lightness checks below require.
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

    // Poor is drawn recording and for a dark bar, so one image covers the white mark, the fill
    // beside it and the red dot in the top right.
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
    // A quarter opacity scales a fully opaque alpha to about 255 × 0.25 ≈ 64, and the tolerance of
    // 3 allows for rounding.
    const int full = at(StatusIcon::draw(StatusIcon::look(VerdictLevel::good, false, false), 32), 9, 12).alpha();
    const int low = at(StatusIcon::draw(faded, 32), 9, 12).alpha();
    EXPECT_EQ(full, 255);
    EXPECT_NEAR(low, 64, 3);
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance comes from linearised sRGB channels, and the ratio runs from 1 for equal
    // colours to 21 for white on black: (1 + 0.05) / (0 + 0.05).
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels inside a box of the drawing (origin bottom left) that stand out
// from `bar` by at least 3:1 once the icon is laid on it.
int standingOut(const QImage& icon, const QColor& bar, QRectF box) {
    // The icon is drawn over a filled copy of the bar, so partly transparent edge pixels are
    // judged by the colour they actually show.
    QImage onBar(icon.size(), QImage::Format_ARGB32_Premultiplied);
    onBar.fill(bar);
    QPainter(&onBar).drawImage(0, 0, icon);
    const double scale = icon.width() / StatusIcon::designSize;
    int count = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // Each pixel is tested at its centre in design units, with y flipped as in at(). At 22
            // pixels the scale is 22 / 18, so column 0 maps to x ≈ 0.41.
            const QPointF design((x + 0.5) / scale, StatusIcon::designSize - (y + 0.5) / scale);
            if (box.contains(design) && contrast(onBar.pixelColor(x, y), bar) >= 3) ++count;
        }
    }
    return count;
}

TEST(StatusIcon, EveryStateStandsOutOnADarkAndOnALightBar) {
    test::qtApp();
    // Each part must show its shape: the capsule, the stand's base, the recording dot.
    const QRectF capsule(5.75, 6.5, 6.5, 10), base(5, 0, 8, 3.2), dot(13, 13, 5, 5);
    for (const int pixels : {22, 32}) {
        // Enough pixels to draw a part's edge, at this size.
        const int edge = pixels / 4;
        // guessedDark is the bar the icon was drawn for, and each icon is laid on both bars, so a
        // wrong guess must still leave every part visible.
        for (const bool guessedDark : {false, true}) {
            for (const VerdictLevel level : allVerdictLevels) {
                for (const bool recording : {false, true}) {
                    const QImage icon = StatusIcon::draw(StatusIcon::look(level, recording, guessedDark), pixels);
                    for (const QColor bar : {QColor(0x30, 0x30, 0x30), QColor(0xF0, 0xF0, 0xF0)}) {
                        const std::string what = std::string(name(level)) + (recording ? " recording" : "") +
                                                 " guessed " + (guessedDark ? "dark" : "light") + " on " +
                                                 bar.name().toStdString() + " at " + std::to_string(pixels);
                        EXPECT_GE(standingOut(icon, bar, capsule), 2 * edge) << what << ": the capsule";
                        EXPECT_GE(standingOut(icon, bar, base), edge) << what << ": the base";
                        if (recording) {
                            EXPECT_GE(standingOut(icon, bar, dot), edge) << what << ": the dot";
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace talvane
