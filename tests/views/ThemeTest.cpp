/*
 * Pins Theme's colour and symbol choices for both appearances and checks its card painting by
 * rendering into an image. The colour tests compare only the 24 colour bits through hex, so alpha
 * is checked on its own where it matters. The symbol tests cover the per-issue symbols and how
 * assessmentSymbol chooses. A blocked assessment takes its finding's issue symbol, or a cross when
 * it has no finding. A judged one goes by level even with the same finding. The last test paints a
 * card with and without a tint and reads pixels at the centre, the top edge and a corner.
 */
#include "Talvane/views/Theme.hpp"

#include "tests/support/QtApp.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

constexpr Appearance light = Appearance::light;
constexpr Appearance dark = Appearance::dark;

// Masks off the top byte of QColor::rgb(), which holds alpha, leaving the red, green and blue
// bytes to compare with the table's literals.
std::uint32_t hex(const QColor& c) { return c.rgb() & 0xFFFFFFu; }

} // namespace

TEST(Theme, LevelTintAndStatusColoursFollowTheAppearance) {
    struct Case {
        VerdictLevel level;
        std::uint32_t levelLight, levelDark, tintLight, tintDark;
    };
    // Each row gives the expected 24-bit values of the level colour and the tint, first in light
    // and then in dark.
    const Case cases[] = {
        {VerdictLevel::speakToTest, 0x3B829E, 0x8CCBDF, 0x76B8CE, 0x82C3D8},
        {VerdictLevel::good, 0x4A8A3C, 0xB5DCA0, 0xA9D595, 0xA9D595},
        {VerdictLevel::fair, 0xA8741A, 0xFFE3A6, 0xFFDF9E, 0xF5D58E},
        {VerdictLevel::poor, 0xC2524A, 0xFFA69F, 0xF59389, 0xFFA69F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.level)));
        EXPECT_EQ(hex(Theme::levelColor(c.level, light)), c.levelLight);
        EXPECT_EQ(hex(Theme::levelColor(c.level, dark)), c.levelDark);
        EXPECT_EQ(hex(Theme::tintColor(c.level, light)), c.tintLight);
        EXPECT_EQ(hex(Theme::tintColor(c.level, dark)), c.tintDark);
        // These four levels are opaque in light, unlike idle and unknown below.
        EXPECT_EQ(Theme::levelColor(c.level, light).alpha(), 255);
    }
    EXPECT_EQ(hex(Theme::statusColor(CheckRow::Status::fair, light)), 0xA8741Au);
    EXPECT_EQ(hex(Theme::statusColor(CheckRow::Status::poor, dark)), 0xFFA69Fu);
    // Idle and unknown are faint label colours: translucent, darker ink on light, lighter on dark.
    for (const Appearance a : {light, dark}) {
        EXPECT_LT(Theme::levelColor(VerdictLevel::idle, a).alpha(), 255);
        // Unknown must be fainter still than idle, in either appearance.
        EXPECT_LT(Theme::statusColor(CheckRow::Status::unknown, a).alpha(),
                  Theme::levelColor(VerdictLevel::idle, a).alpha());
    }
    // Lightness ignores alpha, so this compares the ink itself: darker for light mode than for
    // dark.
    EXPECT_LT(Theme::levelColor(VerdictLevel::idle, light).lightness(),
              Theme::levelColor(VerdictLevel::idle, dark).lightness());
}

TEST(Theme, DynamicColourUnpacksChannelsAndPicksBySide) {
    // dynamicColor takes the dark value first and the light value second. The distinct literals
    // show both that order and that each byte lands in its own channel: 0x123456 becomes red 0x12,
    // green 0x34, blue 0x56.
    EXPECT_EQ(Theme::dynamicColor(dark, 0x123456, 0xABCDEF), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(Theme::dynamicColor(light, 0x123456, 0xABCDEF), QColor(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(hex(Theme::panelColor(dark)), 0x1C2226u);
    EXPECT_EQ(hex(Theme::cardColor(light)), 0xFFFFFFu);
    EXPECT_EQ(hex(Theme::gaugeOff(dark)), 0x3A454Bu);
    EXPECT_EQ(hex(Theme::gaugeColors()[0]), 0xE0474Cu);
    EXPECT_EQ(hex(Theme::gaugeColors()[4]), 0x6FC267u);
}

TEST(Theme, IssueAndHeaderSymbols) {
    EXPECT_EQ(Theme::issueSymbol(std::nullopt), "checkmark.circle.fill");
    EXPECT_EQ(Theme::issueSymbol(Issue::callMic), "arrow.left.arrow.right");
    EXPECT_EQ(Theme::issueSymbol(Issue::noAccess), "lock.fill");

    // With no findings a blocked assessment shows the cross, here alongside a poor level.
    Assessment blocked;
    blocked.tier = Assessment::Tier::blocked;
    blocked.level = VerdictLevel::poor;
    EXPECT_EQ(Theme::assessmentSymbol(blocked), "xmark.circle.fill");
    blocked.findings = {Finding(Issue::noAccess, VerdictLevel::poor, "No access", "hint")};
    // The level drops to fair, yet the symbol follows the finding's issue, so the level has no say
    // for a blocked tier.
    blocked.level = VerdictLevel::fair;
    EXPECT_EQ(Theme::assessmentSymbol(blocked), "lock.fill");

    Assessment judged;
    judged.tier = Assessment::Tier::judged;
    // The same finding is kept so each case below shows that a judged assessment picks its symbol
    // by level alone.
    judged.findings = blocked.findings;
    const std::pair<VerdictLevel, std::string_view> byLevel[] = {
        {VerdictLevel::idle, "mic"},
        {VerdictLevel::speakToTest, "ear"},
        {VerdictLevel::good, "checkmark.seal.fill"},
        {VerdictLevel::fair, "checkmark.circle.fill"},
        {VerdictLevel::poor, "xmark.circle.fill"},
    };
    for (const auto& [level, symbol] : byLevel) {
        judged.level = level;
        EXPECT_EQ(Theme::assessmentSymbol(judged), symbol);
    }
}

TEST(Theme, CardSurfaceWashesTheTintAndBordersIt) {
    test::qtApp();
    const QColor tint = Theme::tintColor(VerdictLevel::poor, light);
    const auto paint = [&](std::optional<QColor> t, Appearance a) {
        // Premultiplied ARGB filled transparent, so pixels the card does not cover keep alpha 0
        // and can be told apart from painted ones.
        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        Theme::paintCardSurface(p, QRectF(0, 0, 100, 60), t, a);
        return image;
    };
    const QImage plain = paint(std::nullopt, light);
    // Without a tint the centre is exactly the card colour.
    EXPECT_EQ(QColor(plain.pixel(50, 30)), Theme::cardColor(light));
    // The hairline runs along the top edge; pixel (50, 0) is half covered by it.
    EXPECT_NE(QColor(plain.pixel(50, 0)), Theme::cardColor(light));

    const QImage tinted = paint(tint, light);
    const QColor centre(tinted.pixel(50, 30));
    // The wash moves each card channel 12 % of the way toward the tint. For example, card 255 and
    // a tint channel of 55 give 255 - 200 × 0.12 = 231. The 1.5 tolerance absorbs rounding in the
    // blend.
    const auto mix = [](int card, int wash) { return card + (wash - card) * 0.12; };
    EXPECT_NEAR(centre.red(), mix(255, tint.red()), 1.5);
    EXPECT_NEAR(centre.green(), mix(255, tint.green()), 1.5);
    EXPECT_NEAR(centre.blue(), mix(255, tint.blue()), 1.5);
    // Corners outside the rounded shape stay clear.
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);
    // A dark card without a tint shows the dark card colour at its centre.
    EXPECT_EQ(QColor(paint(std::nullopt, dark).pixel(50, 30)), Theme::cardColor(dark));
}
