/*
 * Checks the speech meters. Voice, sure voice and, when counted, speech windows add up to heard
 * speech, whether taken as totals, as recent values or since a bookmark. Sound windows are
 * recounted per kind, and a tick keeps its peak separator levels.
 */
#include "core/measurement/Meters.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

// Each case moves one input away from a passing baseline: 1.5 voice and 0.8 sure pass, 1.48 or
// 0.78 fail. A window count fails only at zero, and no count at all means windows are not
// required.
TEST(Meters, HeardSpeechNeedsVoiceSureVoiceAndASpeechWindowWhenCounted) {
    EXPECT_FALSE(Meters().heardSpeech());
    EXPECT_FALSE(Meters().speaking());

    struct Case {
        double voice, sure;
        std::optional<int> windows;
        bool heard;
    };
    for (const Case& c : {Case{1.5, 0.8, std::nullopt, true}, Case{1.5, 0.8, 0, false}, Case{1.5, 0.8, 1, true},
                          Case{1.5, 0.78, std::nullopt, false}, Case{1.48, 0.8, std::nullopt, false}}) {
        Meters total;
        total.totalVoiceSeconds = c.voice;
        total.totalSureSeconds = c.sure;
        total.totalSpeechWindows = c.windows;
        EXPECT_EQ(total.heardSpeech(), c.heard) << c.voice << " " << c.sure;

        // The recent values are judged by the same rule, independently of the totals.
        Meters recent;
        recent.recentVoiceSeconds = c.voice;
        recent.recentSureSeconds = c.sure;
        recent.recentSpeechWindows = c.windows;
        EXPECT_EQ(recent.speaking(), c.heard);
        // heardSpeech reads only the totals, so recent values alone never make it true.
        EXPECT_FALSE(recent.heardSpeech());
    }
}

TEST(Meters, HeardSpeechSinceABookmarkCountsOnlyWhatCameAfter) {
    Meters m;
    m.totalVoiceSeconds = 10;
    m.totalSureSeconds = 5;
    m.totalSpeechWindows = 2;

    EXPECT_TRUE(m.heardSpeech(Meters::SpeechTotals{0, 0, std::nullopt})); // 2 - 0 > 0
    // No new speech window, however much voice was added.
    EXPECT_FALSE(m.heardSpeech(Meters::SpeechTotals{0, 0, 2}));
    // Differences from the bookmark are 10 - 8.5 = 1.5 voice, 5 - 4 = 1 sure and 2 - 1 = 1 window,
    // which passes. A bookmark of 8.6 leaves only 1.4 voice.
    EXPECT_TRUE(m.heardSpeech(Meters::SpeechTotals{8.5, 4.0, 1}));
    EXPECT_FALSE(m.heardSpeech(Meters::SpeechTotals{8.6, 4.0, 1}));

    m.totalSpeechWindows.reset(); // without a classifier windows are not required
    // Once the totals count no windows, the bookmark's 7 windows are ignored.
    EXPECT_TRUE(m.heardSpeech(Meters::SpeechTotals{8.5, 4.0, 7}));

    EXPECT_EQ(m.speechTotals(), (Meters::SpeechTotals{10, 5, std::nullopt}));
}

TEST(Meters, SettingSoundsRecountsEveryKind) {
    Meters m;
    m.setSounds(std::vector<SoundWindow>{});
    ASSERT_TRUE(m.soundCounts);
    EXPECT_EQ(m.soundCounts->size(), SoundKinds::count);
    for (auto [kind, n] : *m.soundCounts) EXPECT_EQ(n, 0) << name(kind);

    SoundWindow music({{"music", 0.9f}});
    music.overVoice = true;
    SoundWindow dog({{"dog_bark", 0.7f}});
    m.setSounds(std::vector<SoundWindow>{music, dog, music});
    // Both music windows lie over voice, so music counts nothing.
    EXPECT_EQ(m.soundCounts->at(SoundKind::music), 0); // only ever over voice
    EXPECT_EQ(m.soundCounts->at(SoundKind::dog), 1);
    EXPECT_EQ(m.sounds()->size(), 3u);

    m.setSounds(std::nullopt);
    EXPECT_FALSE(m.soundWindows);
    EXPECT_FALSE(m.soundCounts);
}

TEST(TickStats, SeparatorReportsKeepTheHighestLevelsAndAnySpeech) {
    TickStats t;
    EXPECT_EQ(t.levelDB, -140.0f);
    EXPECT_FALSE(t.voiceDB);
    EXPECT_FALSE(t.restDB);
    EXPECT_FALSE(t.speech);

    // Powers become decibels as 10 log10, so 1e-4 gives -40 and 1e-3 gives -30. 1e-4 is not above
    // 2.5e-4, so there is no speech.
    t.addSeparation(0.9f, 1e-4f, 1e-3f); // voice not above a quarter of the rest
    EXPECT_FALSE(t.speech);
    EXPECT_NEAR(*t.voiceDB, -40, 1e-4);
    EXPECT_NEAR(*t.restDB, -30, 1e-4);
    t.addSeparation(0.5f, 1e-2f, 0.0f);
    EXPECT_TRUE(t.speech);
    EXPECT_NEAR(*t.voiceDB, -20, 1e-4);
    EXPECT_NEAR(*t.restDB, -30, 1e-4); // a silent rest (-140) does not lower it
    t.addSeparation(0.1f, 0.0f, 0.0f);
    EXPECT_TRUE(t.speech); // stays once said
}

} // namespace
} // namespace talvane
