/*
 * Checks the take player's layout helpers and its view. The helpers in TakePlayerLayout turn a
 * playback key, position and scrub into what is shown, and map x to seconds and back across a
 * strip inset 4 at each end. They also format times and lay out waveform bars and their layers.
 * Non-finite numbers are read as zero or held at an end. TakePlayerView is driven by a Playback
 * and recorded PanelActions: it asks the actions to play, seek or download, shows a scrub without
 * touching playback until release, and holds every control back while a note is set.
 */
#include "Talvane/views/TakePlayer.hpp"

#include "Talvane/recordings/Player.hpp"
#include "tests/support/QtApp.hpp"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvane;
using namespace talvane::TakePlayerLayout;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
} // namespace

TEST(TakePlayerLayout, ItFollowsThePlaybackOnlyOfItsOwnKey) {
    // Another key, or no key at all, gives false, false and 0 even while playing; the own key
    // passes the playing flag and its 12 seconds through.
    EXPECT_EQ(shown("a", std::string("b"), true, 12, std::nullopt), (Shown{false, false, 0}));
    EXPECT_EQ(shown("a", std::nullopt, false, 12, std::nullopt), (Shown{false, false, 0}));
    EXPECT_EQ(shown("a", std::string("a"), true, 12, std::nullopt), (Shown{true, true, 12}));
    EXPECT_EQ(shown("a", std::string("a"), false, 12, std::nullopt), (Shown{true, false, 12}));
    // A scrub position is shown even for another key, without making that take current or playing.
    EXPECT_EQ(shown("a", std::string("b"), true, 12, 7.5), (Shown{false, false, 7.5})); // a scrub shows anywhere
}

TEST(TakePlayerLayout, ScrubPositionsAndPlayheads) {
    // A 208-wide area: 200 of travel between the insets.
    struct Case {
        double x, expected;
    };
    // With insets of 4, x = 104 is 100 of the 200 of travel, half of 40 seconds, so 20; x beyond
    // either end is held at 0 or 40.
    for (const Case& c : {Case{4, 0}, Case{104, 20}, Case{204, 40}, Case{300, 40}, Case{-10, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(scrubPosition(c.x, 208, 40), c.expected);
    }
    // Width 8 leaves no travel, so the answer depends only on which side of the inset x falls.
    EXPECT_EQ(scrubPosition(5, 8, 40), 40); // no travel: past the inset is the end
    EXPECT_EQ(scrubPosition(4, 8, 40), 0);  // 0 / 0 has no answer
    // In a 6-wide area the insets overlap; x = 3 stays at the start and x = 5 reaches the end.
    EXPECT_EQ(scrubPosition(3, 6, 40), 0);  // an area narrower than its insets never reverses
    EXPECT_EQ(scrubPosition(5, 6, 40), 40);

    struct Head {
        double position, duration, centre;
    };
    // Centres run from 4 to 204 for 0 to 40 seconds, with 104 at 20, and positions past the length
    // are held at 204. A zero length puts a positive position at the end and zero at the start.
    // NaN and negative positions, or a NaN length, sit at the start, and infinity sits at the end.
    const Head heads[] = {
        {0, 40, 4},          {20, 40, 104},  {40, 40, 204}, {55, 40, 204}, // past the length: held at the end
        {5, 0, 204},         {0, 0, 4},                                    // no length
        {notANumber, 40, 4}, {inf, 40, 204}, {-3, 40, 4},   {10, notANumber, 4},
    };
    for (const Head& h : heads) {
        SCOPED_TRACE(testing::Message() << h.position << " of " << h.duration);
        EXPECT_DOUBLE_EQ(playheadCentre(h.position, h.duration, 208), h.centre);
    }
}

TEST(TakePlayerLayout, TimesCutThePositionRoundTheLengthAndReadNonFiniteAsZero) {
    struct Case {
        double position, duration;
        const char* text;
    };
    // The position is cut down, 41.9 to 0:41, while the length is rounded, 41.6 to 0:42 and 3599.5
    // to 60:00, with minutes never turning into hours; NaN, infinite or negative values read as
    // 0:00.
    const Case cases[] = {
        {41.9, 41.6, "0:41 / 0:42"},     {0, 0, "0:00 / 0:00"},    {61, 3599.5, "1:01 / 60:00"},
        {notANumber, 30, "0:00 / 0:30"}, {12, inf, "0:12 / 0:00"}, {-4, notANumber, "0:00 / 0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timeText(c.position, c.duration), QString::fromUtf8(c.text));
    }
    // The label starts with a capital and rounds the length to whole seconds, 41.6 to 42.
    EXPECT_EQ(accessibleLabel("this mic's last check", 41.6), QStringLiteral("This mic's last check, 42 seconds"));
}

TEST(TakePlayerLayout, BarsAndLayers) {
    // 80 bins in 400: 4 wide at a step of 5; 800 bins in 400: 1 wide at 0.5.
    const std::vector<float> full(80, 0.5f);
    const auto eighty = bars(full, QRectF(0, 0, 400, 24));
    ASSERT_EQ(eighty.size(), 80u);
    // 400 / 80 gives 5 per bin and bars 4 wide; a height of 0.5 of 24 is 12, centred at y = 6, and
    // bar 1 starts at 5.
    EXPECT_EQ(eighty[1], QRectF(5, 6, 4, 12));
    const auto many = bars(std::vector<float>(800, 0.5f), QRectF(0, 0, 400, 24));
    // 400 / 800 gives 0.5 per bin, so bar 3 starts at 1.5 and keeps a width of 1.
    EXPECT_EQ(many[3], QRectF(1.5, 6, 1, 12));

    // 0.02 and below draw nothing; 0.03 of 24 is raised to 1 high.
    const auto low = bars({0.02f, 0.03f, 0.0f}, QRectF(10, 0, 30, 24));
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0], QRectF(20, 11.5, 9, 1));
    EXPECT_TRUE(bars({}, QRectF(0, 0, 100, 24)).empty());

    TakeOverview overview;
    // Each bin gives its first value to voice and its second to noise unchanged; the third bin,
    // flagged false, expects no other.
    overview.bins = {{0.8f, 0.1f, true}, {0.4f, 0.6f, true}, {0.2f, 0.02f, false}};
    const Layers l = layers(overview);
    EXPECT_EQ(l.noise, (std::vector<float>{0.1f, 0.6f, 0.02f}));
    EXPECT_EQ(l.other, (std::vector<float>{0.3f, 0.6f, 0.0f}));
    EXPECT_EQ(l.voice, (std::vector<float>{0.8f, 0.4f, 0.2f}));
}

namespace {

// Records each play, download and seek the view asks for, with the key and, for seeks, the
// seconds; the actions capture this, so a Calls must outlive any view given them.
struct Calls {
    std::vector<std::string> played, saved;
    std::vector<std::pair<std::string, double>> seeks;
    PanelActions actions() {
        PanelActions a;
        a.play = [this](const std::string& key) { played.push_back(key); };
        a.download = [this](const std::string& key) { saved.push_back(key); };
        a.seek = [this](const std::string& key, double s) { seeks.emplace_back(key, s); };
        return a;
    }
};

// Finds a button by its tool tip, which the view sets to the button's label; returns null when no
// button has it.
QAbstractButton* buttonLabelled(QWidget& view, const QString& label) {
    for (auto* b : view.findChildren<QAbstractButton*>())
        if (b->toolTip() == label) return b;
    return nullptr;
}

} // namespace

TEST(TakePlayerView, PlaysScrubsAndSavesThroughTheActions) {
    test::qtApp();
    Playback playback;
    Calls calls;
    TakePlayerView player(playback, calls.actions());
    TakeOverview overview;
    overview.duration = 40;
    player.set({"usb", overview, "this mic's last check", true, std::nullopt});
    // The view is sized from heightForWidth before its strip area is read.
    player.resize(400, player.heightForWidth(400));

    EXPECT_EQ(player.playLabel(), QStringLiteral("Play this mic's last check"));
    QAbstractButton* play = buttonLabelled(player, player.playLabel());
    ASSERT_NE(play, nullptr);
    play->click();
    EXPECT_EQ(calls.played, std::vector<std::string>{"usb"});

    // Setting the playback to this key, playing at 12.7, turns the play button into Pause and
    // shows 0:12, the position cut down.
    playback.setKey("usb");
    playback.setPlaying(true);
    playback.setPosition(12.7);
    EXPECT_EQ(player.playLabel(), QStringLiteral("Pause"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Pause"));
    EXPECT_EQ(player.time(), QStringLiteral("0:12 / 0:40"));

    const QRectF area = player.stripArea();
    const int y = static_cast<int>(area.center().y());
    // Pressing at the strip's left inset scrubs to 0 and shows it at once, yet sends no seek until
    // release.
    QTest::mousePress(&player, Qt::LeftButton, {}, QPoint(static_cast<int>(area.left() + 4), y));
    EXPECT_EQ(player.time(), QStringLiteral("0:00 / 0:40")); // the scrub shows, the playback is untouched
    EXPECT_TRUE(calls.seeks.empty());
    // Releasing 20 past the right edge is held at the 40-second end and sends one seek; the time
    // then follows the playback again.
    QTest::mouseRelease(&player, Qt::LeftButton, {}, QPoint(static_cast<int>(area.right() + 20), y));
    ASSERT_EQ(calls.seeks.size(), 1u);
    EXPECT_EQ(calls.seeks[0], (std::pair<std::string, double>{"usb", 40}));
    EXPECT_EQ(player.time(), QStringLiteral("0:12 / 0:40")); // back to the playback

    QAbstractButton* save = buttonLabelled(player, QStringLiteral("Save this check as a WAV file"));
    ASSERT_NE(save, nullptr);
    save->click();
    EXPECT_EQ(calls.saved, std::vector<std::string>{"usb"});
}

TEST(TakePlayerView, StripsOfShortAndLongTakesEndAtTheSamePlace) {
    test::qtApp();
    Playback playback;
    Calls calls;
    const auto stripOf = [&](double duration) {
        TakePlayerView player(playback, calls.actions());
        TakeOverview overview;
        overview.duration = duration;
        player.set({"id", overview, "the recording", false, std::nullopt});
        player.resize(400, player.heightForWidth(400));
        return player.stripArea();
    };
    // Every length up to 5999 s, or 99:59, keeps the same strip as a 42-second take; 60000 s needs
    // the longer time text 1000:00, so only that strip narrows.
    const QRectF reference = stripOf(42);
    for (const double duration : {4.0, 600.0, 1800.0, 5999.0}) {
        SCOPED_TRACE(duration);
        EXPECT_EQ(stripOf(duration), reference);
    }
    // Past 99:59 the time needs more room than the others: only that strip gives way.
    EXPECT_LT(stripOf(6000 * 10).width(), reference.width());
}

TEST(TakePlayerView, ANoteHoldsEveryControlBack) {
    test::qtApp();
    Playback playback;
    Calls calls;
    TakePlayerView player(playback, calls.actions());
    TakeOverview overview;
    overview.duration = 20;
    // The note given with the take must stop play, seek and save alike.
    player.set({"id-1", overview, "the recording", false, std::string("Finish the check first")});
    player.resize(300, player.heightForWidth(300));
    EXPECT_GT(player.height(), 30);
    const QRectF area = player.stripArea();
    QTest::mouseClick(&player, Qt::LeftButton, {}, area.center().toPoint());
    for (auto* b : player.findChildren<QAbstractButton*>()) {
        b->click();
        // Hidden buttons are clicked as well, but only visible ones are required to be disabled.
        if (b->isVisible()) {
            EXPECT_FALSE(b->isEnabled());
        }
    }
    EXPECT_TRUE(calls.played.empty());
    EXPECT_TRUE(calls.seeks.empty());
    EXPECT_TRUE(calls.saved.empty());
    // The accessible name capitalises the title and gives the 20-second length even while the
    // controls are held back.
    EXPECT_EQ(player.accessibleName(), QStringLiteral("The recording, 20 seconds"));
}
