/*
 * Checks ToneBaseline, which learns a speaker's usual balance between the 80–250 Hz band and a
 * reference band. The first accepted sample sets the balance; later ones move it by an exponential
 * average. learn takes a sample only when every gate passes, and ready() trusts the balance only
 * after two minutes of voice. The JSON form leaves out an unknown balance.
 */
#include "core/diagnosis/ToneBaseline.hpp"

#include "DiagnosisFixtures.hpp"
#include "core/diagnosis/Detectors.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace talvane;
using namespace talvane::testing;

namespace {
// Clear full-band speech whose 80 to 250 Hz band sits `lowDB` above 500 to 1000 Hz.
Meters voice(float lowDB) {
    Meters m = speakingMeters();
    m.voiceSpectrum = spectrum(24000, {{0, -60}, {80, -60 + lowDB}, {250, -60}});
    return m;
}
float balanceOf(const Meters& m) { return *Detectors::bandBalance(m, 80, 250); }
} // namespace

TEST(ToneBaseline, FirstSampleSetsTheBalanceThenASlowAverage) {
    ToneBaseline baseline;
    const Meters six = voice(6);
    ASSERT_NEAR(balanceOf(six), 6, 0.05);
    baseline.learn(six, 0.05, false, true);
    EXPECT_EQ(baseline.balanceDB, balanceOf(six));
    EXPECT_DOUBLE_EQ(baseline.voiceSeconds, 0.05);
    EXPECT_EQ(baseline.ready(), std::nullopt);

    ToneBaseline learning{6.0f, 10};
    const Meters nine = voice(9);
    learning.learn(nine, 0.05, false, true);
    // Under two minutes the time constant is 60 s, so a 0.05 s step moves the balance 0.05/60 of
    // the way to the new sample. voiceSeconds grows by the step.
    EXPECT_FLOAT_EQ(*learning.balanceDB, 6 + static_cast<float>(0.05 / 60) * (balanceOf(nine) - 6));
    EXPECT_DOUBLE_EQ(learning.voiceSeconds, 10.05);

    ToneBaseline settled{6.0f, 120};
    settled.learn(nine, 0.05, false, true);
    // From 120 s of voice the constant becomes 600 s, so learning slows tenfold.
    EXPECT_FLOAT_EQ(*settled.balanceDB, 6 + static_cast<float>(0.05 / 600) * (balanceOf(nine) - 6));

    ToneBaseline jump{6.0f, 10};
    // A 100 s step exceeds the 60 s constant, so the blend fraction is capped at the full move.
    jump.learn(nine, 100, false, true);
    EXPECT_FLOAT_EQ(*jump.balanceDB, balanceOf(nine)) << "a step longer than the time constant goes all the way";
}

TEST(ToneBaseline, TrustedFromTwoMinutesOfVoice) {
    // 119.95 s falls just short of two minutes. A baseline without a balance is never ready,
    // however long it has listened.
    EXPECT_EQ((ToneBaseline{6.0f, 119.95}).ready(), std::nullopt);
    EXPECT_EQ((ToneBaseline{6.0f, 120}).ready(), 6.0f);
    EXPECT_EQ((ToneBaseline{std::nullopt, 130}).ready(), std::nullopt);
}

TEST(ToneBaseline, LearnsNothingUnlessEveryGatePasses) {
    const auto spoiled = [](auto change) {
        Meters m = voice(6);
        change(m);
        return m;
    };
    struct Case {
        const char* what;
        Meters meters;
        bool boomyRaised = false;
        bool newAudio = true;
    };
    // The gates: new audio on the tick, boomy not raised, recent speech (1.4 s fails), an SNR
    // present and high enough (19.9 dB fails), a known full band, no counted background sound, and
    // a balance below the boomy threshold.
    const Case cases[] = {
        {"no new audio on this tick", voice(6), false, false},
        {"boomy is raised", voice(6), true},
        {"not speaking", spoiled([](Meters& m) { m.recentVoiceSeconds = 1.4; })},
        {"no SNR", spoiled([](Meters& m) { m.snrDB.reset(); })},
        {"SNR 19.9 dB", spoiled([](Meters& m) { m.snrDB = 19.9f; })},
        {"wide band", spoiled([](Meters& m) {
             m.voiceSpectrum = spectrum(24000, {{0, -60}, {8500, -90}});
         })},
        {"band unknown", spoiled([](Meters& m) { m.voiceSpectrum.reset(); })},
        {"background sound", spoiled([](Meters& m) {
             m.soundCounts = counts({{SoundKinds::fillingPauses.front(), 5}});
         })},
        {"balance at the boomy line", voice(13.05f)},
    };
    // The 13.05 dB case must sit at or above boomyDB, so that this gate, and no other, rejects it.
    ASSERT_GE(balanceOf(voice(13.05f)), Detectors::boomyDB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToneBaseline baseline{6.0f, 10};
        baseline.learn(c.meters, 0.05, c.boomyRaised, c.newAudio);
        // A rejected sample changes nothing, not even voiceSeconds, so rejected time never counts
        // toward readiness.
        EXPECT_EQ(baseline, (ToneBaseline{6.0f, 10}));
    }
    // The same sample with every gate open does teach.
    ToneBaseline open{6.0f, 10};
    // 12.5 dB lies below the boomy line, so this sample passes every gate.
    open.learn(voice(12.5f), 0.05, false, true);
    EXPECT_NE(open, (ToneBaseline{6.0f, 10}));
}

TEST(ToneBaseline, JsonLeavesOutAnUnknownBalanceAndRequiresVoiceSeconds) {
    // An unknown balance is omitted and a null one reads back as unknown. voiceSeconds is always
    // written, is required, and must be a number.
    EXPECT_EQ(ToneBaseline{}.toJSON(), nlohmann::json::parse(R"({"voiceSeconds":0})"));
    const ToneBaseline learned{6.5f, 130};
    EXPECT_EQ(ToneBaseline::fromJSON(learned.toJSON()), learned);
    EXPECT_EQ(ToneBaseline::fromJSON(nlohmann::json::parse(R"({"voiceSeconds":130})")),
              (ToneBaseline{std::nullopt, 130}));
    EXPECT_EQ(ToneBaseline::fromJSON(nlohmann::json::parse(R"({"voiceSeconds":130,"balanceDB":null})")),
              (ToneBaseline{std::nullopt, 130}));
    for (const char* bad :
         {R"({"balanceDB":6})", R"({"voiceSeconds":"130"})", R"({"voiceSeconds":1,"balanceDB":"6"})", "[]"}) {
        EXPECT_EQ(ToneBaseline::fromJSON(nlohmann::json::parse(bad)), std::nullopt) << bad;
    }
}
