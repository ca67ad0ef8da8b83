/*
 * Checks how the desktop's dark or light look and its reduce-motion wish are read. Each source
 * parser turns one raw value into dark, light, true, false or nothing: a portal number, a GNOME
 * settings reply, a palette value, a KDE globals file or an environment variable. The watcher lets
 * the environment variables win over all the others.
 */
#include "platform/appearance/DesktopLook.hpp"

#include "tests/support/QtApp.hpp"

#include <gtest/gtest.h>

using namespace talvane;
namespace Sources = DesktopLookSources;

TEST(DesktopLook, EachSourceSaysDarkLightOrNothing) {
    // Only the portal values 1 and 2 map to a look; 0 and any other number, such as 7, give
    // nothing.
    EXPECT_EQ(Sources::portalColorScheme(1), Appearance::dark);
    EXPECT_EQ(Sources::portalColorScheme(2), Appearance::light);
    EXPECT_EQ(Sources::portalColorScheme(0), std::nullopt);
    EXPECT_EQ(Sources::portalColorScheme(7), std::nullopt);

    // The quotes and an optional trailing newline of the settings reply are accepted, and
    // "'default'" expresses no choice.
    EXPECT_EQ(Sources::gnomeColorScheme("'prefer-dark'\n"), Appearance::dark);
    EXPECT_EQ(Sources::gnomeColorScheme("'prefer-light'"), Appearance::light);
    EXPECT_EQ(Sources::gnomeColorScheme("'default'\n"), std::nullopt);
    // The GNOME motion reply is inverted: "false" means reduce motion, "true" means keep it, and
    // an error text gives nothing.
    EXPECT_EQ(Sources::gnomeReduceMotion("false\n"), true);
    EXPECT_EQ(Sources::gnomeReduceMotion("true\n"), false);
    EXPECT_EQ(Sources::gnomeReduceMotion("No such key"), std::nullopt);

    EXPECT_EQ(Sources::paletteAppearance(30), Appearance::dark);
    EXPECT_EQ(Sources::paletteAppearance(239), Appearance::light);

    // An empty override counts as no override, and the motion override takes "1" but not "yes".
    EXPECT_EQ(Sources::overrideAppearance("dark"), Appearance::dark);
    EXPECT_EQ(Sources::overrideAppearance(""), std::nullopt);
    EXPECT_EQ(Sources::overrideReduceMotion("1"), true);
    EXPECT_EQ(Sources::overrideReduceMotion("yes"), std::nullopt);
}

TEST(DesktopLook, KdeTurnsMotionOffOnlyWithAZeroFactorInItsOwnGroup) {
    struct Case {
        const char* kdeglobals;
        std::optional<bool> reduce;
    };
    // Only a zero factor in the [KDE] group turns motion off, written as 0 or 0.0, with spaces
    // around the sign and CRLF line ends allowed. A non-zero factor keeps motion. A word, the same
    // key under another group, a missing key or an empty file say nothing.
    const Case cases[] = {
        {"[General]\nfont=x\n[KDE]\nAnimationDurationFactor=0\n", true},
        {"[KDE]\r\nAnimationDurationFactor = 0.0\r\n", true},
        {"[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[KDE Action Restrictions]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE]\nLookAndFeelPackage=org.kde.breezedark.desktop\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Sources::kdeReduceMotion(c.kdeglobals), c.reduce) << c.kdeglobals;
}

TEST(DesktopLook, TheEnvironmentOverrideDecidesFirst) {
    test::qtApp();
    qputenv("TALVANE_APPEARANCE", "dark");
    qputenv("TALVANE_REDUCE_MOTION", "1");
    const DesktopLookWatcher watcher;
    EXPECT_EQ(watcher.current(), (DesktopLook{Appearance::dark, true}));
    qputenv("TALVANE_APPEARANCE", "light");
    qputenv("TALVANE_REDUCE_MOTION", "0");
    // read() reads the variables again without a watcher, so values changed after construction
    // show up here.
    EXPECT_EQ(DesktopLookWatcher::read(), (DesktopLook{Appearance::light, false}));
    // Unset so that later tests in the same process see the desktop's own values.
    qunsetenv("TALVANE_APPEARANCE");
    qunsetenv("TALVANE_REDUCE_MOTION");
}
