/*
 * Pins the thresholds of each issue detector in Detectors. Detectors::condition takes an issue, a
 * Meters snapshot and a Context and answers present, absent or cannot-tell; the tests walk each
 * issue across its boundary values, using fixture helpers to build speaking meters, synthetic
 * spectra and devices. Helper measures such as band, bandBalance, edge, humProminence, distraction
 * and backgroundHeard are checked directly, and the condition tests show how they feed the final
 * answer. Two gates run ahead of many judges: the speaking test, which turns speech issues into
 * cannot-tell, and heard background sounds, which do the same for the spectral judges.
 */
#include "core/diagnosis/Detectors.hpp"

#include "DiagnosisFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace talvane;
using namespace talvane::testing;

namespace {
// The three answers condition can give; cannot means the meters don't allow a decision either way.
const std::optional<bool> present = true, absent = false, cannot = std::nullopt;

// Spells out an answer for failure messages, since an optional<bool> does not print readably on
// its own.
std::string show(std::optional<bool> answer) { return answer ? (*answer ? "present" : "absent") : "none"; }
} // namespace

// A device with a 16 kHz rate is narrowband from the rate alone, even with no voice or spectrum
// measured. Its timing becomes {0, 8} instead of the {3, 8} a wide device or no device gets, and
// only narrowband on such a device counts as a device fact.
TEST(Detectors, BandLimitedDeviceIsNarrowbandAtOnce) {
    const Meters silent; // no voice, no spectrum
    EXPECT_EQ(Detectors::condition(Issue::narrowband, silent, contextFor(mic(16000))), present);
    const DeviceFacts narrow = mic(16000), wide = mic(48000);
    EXPECT_EQ(Detectors::timing(Issue::narrowband, &narrow), (IssueTiming{0, 8}));
    EXPECT_EQ(Detectors::timing(Issue::narrowband, &wide), (IssueTiming{3, 8}));
    EXPECT_EQ(Detectors::timing(Issue::narrowband, nullptr), (IssueTiming{3, 8}));
    EXPECT_EQ(Detectors::timing(Issue::tooQuiet, &narrow), (IssueTiming{4, 6}));
    EXPECT_TRUE(Detectors::isDeviceFact(Issue::narrowband, narrow));
    EXPECT_FALSE(Detectors::isDeviceFact(Issue::narrowband, wide));
    EXPECT_FALSE(Detectors::isDeviceFact(Issue::muted, narrow));
}

// Each of 0, -1, NaN and infinity is treated as no rate: the flat spectrum decides, the timing
// stays that of a full-rate device, and with no spectrum the band stays unknown.
TEST(Detectors, UnknownRateIsJudgedByTheMeasuredBandOnly) {
    // A rate of 0 would otherwise read as a 0 Hz top and call every voice a phone line.
    Meters m = speakingMeters();
    m.voiceSpectrum = spectrum(24000, {{0, -30}}); // flat: full band
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const Context context = contextFor(mic(rate));
        EXPECT_EQ(Detectors::condition(Issue::narrowband, m, context), absent) << rate;
        EXPECT_EQ(Detectors::timing(Issue::narrowband, &context.device), (IssueTiming{3, 8})) << rate;
        EXPECT_EQ(Detectors::band(m, rate), Band::full) << rate;
        EXPECT_EQ(Detectors::band(Meters(), rate), std::nullopt) << rate;
    }
}

TEST(Detectors, NarrowbandOnAFullRateDevice) {
    const Context context = contextFor(mic(48000));
    Meters m = speakingMeters();
    m.voiceSpectrum = spectrum(24000, {{0, -30}});
    EXPECT_EQ(Detectors::condition(Issue::narrowband, m, context), absent);
    m.voiceSpectrum = spectrum(24000, {{0, -30}, {6000, -70}}); // too little up high to tell
    EXPECT_EQ(Detectors::condition(Issue::narrowband, m, context), cannot);
    m.voiceSpectrum = spectrum(24000, {{0, -30}, {8000, -60}}); // sharp edge at 8 kHz
    EXPECT_EQ(Detectors::condition(Issue::narrowband, m, context), present);
    Meters quiet = m;
    quiet.recentVoiceSeconds = 1.4;
    EXPECT_EQ(Detectors::condition(Issue::narrowband, quiet, context), cannot);
}

// A low rate sets the band on its own, 8 kHz as phone and 16 kHz as wide, while 48 kHz with no
// voice leaves it unknown. A spectrum's top sets the band the same way. On a full-rate device an
// edge decides: a 20 dB drop at 8 kHz (from -30 to -50) is wide, a 14.9 dB drop (to -44.9) is
// full. A 16 kHz device stays wide even with a flat spectrum.
TEST(Detectors, BandFromRateAndSpectrum) {
    const struct {
        const char* what;
        std::optional<double> rate;
        std::optional<SpectrumView> voice;
        std::optional<Band> band;
    } cases[] = {
        {"8 kHz rate, no voice", 8000.0, std::nullopt, Band::phone},
        {"16 kHz rate, no voice", 16000.0, std::nullopt, Band::wide},
        {"48 kHz rate, no voice", 48000.0, std::nullopt, std::nullopt},
        {"no rate, no voice", std::nullopt, std::nullopt, std::nullopt},
        {"spectrum up to 4 kHz", std::nullopt, spectrum(4000, {{0, -30}}), Band::phone},
        {"spectrum up to 8 kHz", std::nullopt, spectrum(8000, {{0, -30}}), Band::wide},
        {"phone edge at 3.5 kHz", 48000.0, spectrum(24000, {{0, -30}, {3500, -70}}), Band::phone},
        {"edge at 8 kHz", 48000.0, spectrum(24000, {{0, -30}, {8000, -50}}), Band::wide},
        {"just above the wide edge", 48000.0, spectrum(24000, {{0, -30}, {8000, -44.9f}}), Band::full},
        {"flat", 48000.0, spectrum(24000, {{0, -30}}), Band::full},
        {"16 kHz device, flat spectrum", 16000.0, spectrum(8000, {{0, -30}}), Band::wide},
    };
    for (const auto& c : cases) {
        Meters m;
        m.voiceSpectrum = c.voice;
        EXPECT_EQ(Detectors::band(m, c.rate), c.band) << c.what;
    }
}

// Level boundaries match the voice zones: -38 is not too quiet but -38.1 is, -12 is not too loud
// but -11.9 is; no level gives cannot.
TEST(Detectors, LevelAndClippingThresholds) {
    const Context context = contextFor(mic());
    const struct {
        Issue issue;
        std::optional<float> active;
        std::optional<bool> answer;
    } levels[] = {
        {Issue::tooQuiet, -38.0f, absent}, {Issue::tooQuiet, -38.1f, present}, {Issue::tooQuiet, std::nullopt, cannot},
        {Issue::tooLoud, -12.0f, absent},  {Issue::tooLoud, -11.9f, present},  {Issue::tooLoud, std::nullopt, cannot},
    };
    for (const auto& c : levels) {
        Meters m = speakingMeters();
        m.activeLevelDB = c.active;
        EXPECT_EQ(Detectors::condition(c.issue, m, context), c.answer)
            << name(c.issue) << " at " << c.active.value_or(0) << ": "
            << show(Detectors::condition(c.issue, m, context));
    }

    // Clipping needs at least four clipped frames spread over at least 0.3 s: three frames over 2
    // s or four over 0.29 s are absent.
    const struct {
        int frames;
        double span;
        std::optional<bool> answer;
    } clips[] = {{3, 2.0, absent}, {4, 0.29, absent}, {4, 0.3, present}, {9, 1.0, present}};
    for (const auto& c : clips) {
        Meters m = speakingMeters();
        m.clipFrames = c.frames;
        m.clipSpanSeconds = c.span;
        EXPECT_EQ(Detectors::condition(Issue::clipping, m, context), c.answer) << c.frames << " over " << c.span;
    }

    // The speaking test gates every speech issue, at its own boundaries.
    const struct {
        double voice, sure;
        std::optional<int> windows;
        bool speaking;
    } speech[] = {{1.5, 0.8, std::nullopt, true},
                  {1.48, 0.8, std::nullopt, false},
                  {1.5, 0.78, std::nullopt, false},
                  {1.5, 0.8, 0, false},
                  {1.5, 0.8, 1, true}};
    for (const auto& s : speech) {
        Meters m = speakingMeters();
        m.clipFrames = 5;
        m.clipSpanSeconds = 1;
        m.recentVoiceSeconds = s.voice;
        m.recentSureSeconds = s.sure;
        m.recentSpeechWindows = s.windows;
        EXPECT_EQ(Detectors::condition(Issue::clipping, m, context), s.speaking ? present : cannot)
            << s.voice << "/" << s.sure << "/" << s.windows.value_or(-1);
    }
}

// A dead signal starts at 0.1 s of zeros; 0.08 s is absent.
TEST(Detectors, DeadSignalMutedAndContextIssues) {
    Meters m;
    m.zeroSeconds = 0.08;
    Context context = contextFor(mic());
    EXPECT_EQ(Detectors::condition(Issue::deadSignal, m, context), absent);
    m.zeroSeconds = 0.1;
    EXPECT_EQ(Detectors::condition(Issue::deadSignal, m, context), present);

    EXPECT_EQ(Detectors::condition(Issue::muted, m, context), absent);
    EXPECT_EQ(Detectors::condition(Issue::noAccess, m, context), absent);
    EXPECT_EQ(Detectors::condition(Issue::cutOut, m, context), absent);
    EXPECT_EQ(Detectors::condition(Issue::callMic, m, context), absent);
    // The four context issues read straight from the Context: the device's muted flag, missing
    // access, a recorded cut-out and a call-mic mismatch each turn their issue present.
    context.device.muted = true;
    context.hasAccess = false;
    context.cutOut = CutOut{mic(), CutOut::Reason::vanished, std::nullopt, std::nullopt};
    context.callMic = CallMicMismatch{"CallApp", "Other", mic()};
    for (Issue issue : {Issue::muted, Issue::noAccess, Issue::cutOut, Issue::callMic})
        EXPECT_EQ(Detectors::condition(issue, m, context), present) << name(issue);
}

// When not speaking only the floor decides: -34.9 dB and louder is present, -35 and below is
// cannot, and the SNR is ignored. When speaking an SNR under 30 is present, and a loud floor at
// -30 is present even with a 60 dB SNR.
TEST(Detectors, NoisyThresholds) {
    const Context context = contextFor(mic());
    const struct {
        bool speaking;
        std::optional<float> floor, snr;
        std::optional<bool> answer;
    } cases[] = {
        {false, -30.0f, std::nullopt, present},
        {false, -35.0f, std::nullopt, cannot},
        {false, -34.9f, std::nullopt, present},
        {false, -40.0f, 10.0f, cannot},
        {false, std::nullopt, std::nullopt, cannot},
        {true, -40.0f, 29.9f, present},
        {true, -40.0f, 30.0f, absent},
        {true, -40.0f, std::nullopt, present},
        {true, -30.0f, 60.0f, present},
        {true, std::nullopt, 45.0f, absent},
    };
    for (const auto& c : cases) {
        Meters m = c.speaking ? speakingMeters() : Meters();
        m.floorDB = c.floor;
        m.snrDB = c.snr;
        EXPECT_EQ(Detectors::condition(Issue::noisy, m, context), c.answer)
            << c.speaking << " floor " << c.floor.value_or(0) << " snr " << c.snr.value_or(0);
    }
    // isNoisy uses the same lines directly: the floor is tried first, and an SNR of 30 is the
    // first value that counts as not noisy.
    EXPECT_TRUE(Detectors::isNoisy(-34.9f, std::nullopt).value());
    EXPECT_EQ(Detectors::isNoisy(-35.0f, std::nullopt), std::nullopt);
    EXPECT_EQ(Detectors::isNoisy(std::nullopt, 30.0f), false);
    EXPECT_EQ(Detectors::isNoisy(std::nullopt, 29.9f), true);
    EXPECT_FALSE(Detectors::isLoudFloor(std::nullopt));
}

// Three classifier windows of typing are enough with no floor measured; two windows or no counts
// leave it undecided until a floor and a click rate are set, where 1.5 clicks per second is
// present and 1.45 absent.
TEST(Detectors, TypingByClassifierOrClicks) {
    const Context context = contextFor(mic());
    Meters m;
    m.soundCounts = counts({{SoundKind::typing, 3}});
    EXPECT_EQ(Detectors::condition(Issue::typing, m, context), present) << "classifier alone suffices, no floor needed";
    m.soundCounts = counts({{SoundKind::typing, 2}});
    EXPECT_EQ(Detectors::condition(Issue::typing, m, context), cannot);
    m.soundCounts.reset();
    EXPECT_EQ(Detectors::condition(Issue::typing, m, context), cannot);
    m.floorDB = -60;
    m.clicksPerSecond = 1.5;
    EXPECT_EQ(Detectors::condition(Issue::typing, m, context), present);
    m.clicksPerSecond = 1.45;
    EXPECT_EQ(Detectors::condition(Issue::typing, m, context), absent);
}

// Reverb from 0.45 s is echoey, 0.44 s is not; no reverb value gives cannot. A flat hum spectrum
// with no lines is absent.
TEST(Detectors, EchoAndHumAndBackgroundSounds) {
    const Context context = contextFor(mic());
    Meters m = speakingMeters();
    EXPECT_EQ(Detectors::condition(Issue::echoey, m, context), cannot);
    m.reverbSeconds = 0.44;
    EXPECT_EQ(Detectors::condition(Issue::echoey, m, context), absent);
    m.reverbSeconds = 0.45;
    EXPECT_EQ(Detectors::condition(Issue::echoey, m, context), present);

    EXPECT_EQ(Detectors::condition(Issue::hum, m, context), cannot);
    m.humSpectrum = spectrum(1000, {{0, -80}});
    EXPECT_EQ(Detectors::condition(Issue::hum, m, context), absent);

    // A dog in three windows spoils the spectral judges, not the others.
    m.voiceSpectrum = spectrum(24000, {{0, -30}});
    m.soundCounts = counts({{SoundKind::dog, 3}});
    EXPECT_TRUE(Detectors::backgroundHeard(m));
    for (Issue issue : {Issue::muffled, Issue::echoey, Issue::boomy, Issue::hum, Issue::harsh})
        EXPECT_EQ(Detectors::condition(issue, m, context), cannot) << name(issue);
    EXPECT_NE(Detectors::condition(Issue::noisy, m, context), cannot);
    m.floorDB = -60;
    EXPECT_NE(Detectors::condition(Issue::typing, m, context), cannot);

    // Typing and speech never count as background; two dog windows are not enough.
    m.soundCounts = counts({{SoundKind::typing, 9}, {SoundKind::speech, 9}, {SoundKind::dog, 2}});
    EXPECT_FALSE(Detectors::backgroundHeard(m));
    m.soundCounts = counts({{SoundKind::music, 4}});
    EXPECT_TRUE(Detectors::backgroundHeard(m));
    m.soundCounts.reset();
    EXPECT_FALSE(Detectors::backgroundHeard(m));
}

// A distraction needs at least three voice windows or four music windows, and a tie goes to
// voices, as 4/4 and 3/3 show. The named sound is the larger count with any windows at all, ties
// again going to voices, so 1/1 names voices though it is no distraction.
TEST(Detectors, DistractionAndNamedSound) {
    const struct {
        int voices, music;
        std::optional<SoundKind> distraction, named;
    } cases[] = {
        {3, 4, SoundKind::music, SoundKind::music},   {4, 4, SoundKind::voices, SoundKind::voices},
        {2, 3, std::nullopt, SoundKind::music},       {5, 3, SoundKind::voices, SoundKind::voices},
        {0, 0, std::nullopt, std::nullopt},           {1, 1, std::nullopt, SoundKind::voices},
        {3, 3, SoundKind::voices, SoundKind::voices},
    };
    const Context context = contextFor(mic());
    for (const auto& c : cases) {
        Meters m;
        m.soundCounts = counts({{SoundKind::voices, c.voices}, {SoundKind::music, c.music}});
        EXPECT_EQ(Detectors::distraction(m), c.distraction) << c.voices << "/" << c.music;
        EXPECT_EQ(Detectors::namedSound(m), c.named) << c.voices << "/" << c.music;
        EXPECT_EQ(Detectors::condition(Issue::distraction, m, context), c.distraction.has_value());
    }
    // With no count map the answer is cannot, but an empty map is a measurement of zero and gives
    // absent.
    EXPECT_EQ(Detectors::condition(Issue::distraction, Meters(), context), cannot);
    EXPECT_EQ(Detectors::namedSound(Meters()), std::nullopt);
    Meters sparse; // a count map without entries counts 0
    sparse.soundCounts = std::map<SoundKind, int>{};
    EXPECT_EQ(Detectors::condition(Issue::distraction, sparse, context), absent);
}

// Balances compare a band's voice level with the 500 to 1000 Hz reference: the 80 to 250 Hz band
// at -30 against a -40 reference gives 10 dB.
TEST(Detectors, ToneBalances) {
    Meters m;
    EXPECT_EQ(Detectors::bandBalance(m, 80, 250), std::nullopt);
    m.voiceSpectrum = spectrum(8000, {{0, -40}, {80, -30}, {250, -40}});
    EXPECT_EQ(Detectors::highBalance(m), std::nullopt) << "9 kHz is above this spectrum";
    ASSERT_TRUE(Detectors::lowBalance(m));
    EXPECT_NEAR(*Detectors::lowBalance(m), 10, 0.01);

    // Noise is taken out of the voice; a band drowned in noise counts as nothing.
    m.noiseSpectrum = spectrum(8000, {{0, -50}});
    EXPECT_NEAR(*Detectors::lowBalance(m), 10 + 10 * std::log10((1 - 0.01) / (1 - 0.1)), 0.01);
    m.noiseSpectrum = spectrum(8000, {{0, -20}});
    EXPECT_NEAR(*Detectors::bandBalance(m, 80, 250), 0, 0.01);

    // A spectrum that ends at 800 Hz still gives a band level but no balance and no highs, since
    // the full reference band and the high band are out of reach.
    Meters tiny;
    tiny.voiceSpectrum = spectrum(800, {{0, -30}});
    EXPECT_EQ(Detectors::bandBalance(tiny, 80, 250), std::nullopt) << "no 500-1000 Hz reference";
    EXPECT_EQ(Detectors::voiceLevel(tiny, 80, 250).has_value(), true);
    EXPECT_EQ(Detectors::highs(tiny), std::nullopt);

    // The edge is the level above minus the level below, here -50 minus -30, or -20; it is empty
    // when the band above runs past the spectrum's top or when the lower band is too weak against
    // the last argument.
    Meters edgy;
    edgy.voiceSpectrum = spectrum(24000, {{0, -30}, {8000, -50}});
    EXPECT_NEAR(*Detectors::edge(edgy, {6000, 7500}, {8500, 10000}, -28), -20, 0.01);
    EXPECT_EQ(Detectors::edge(edgy, {6000, 7500}, {8500, 30000}, -28), std::nullopt);
    EXPECT_EQ(Detectors::edge(edgy, {8500, 10000}, {12000, 13000}, -10), std::nullopt) << "below is too weak";
}

// Boomy is present when the low balance passes a fixed line just above 13 dB, whatever the
// baseline, or beats the stored baseline by more than 4 dB: 12.01 against 8 is present (4.01),
// against 8.05 absent (3.96), and 3 against -1.05 present (4.05).
TEST(Detectors, BoomyAgainstFixedLineAndBaseline) {
    const struct {
        float low;
        std::optional<float> baseline;
        std::optional<bool> answer;
    } cases[] = {
        {12.01f, 8.0f, present},  {12.01f, 8.05f, absent},        {12.0f, std::nullopt, absent},
        {13.01f, 20.0f, present}, {12.95f, std::nullopt, absent}, {3.0f, -1.05f, present},
    };
    for (const auto& c : cases) {
        Meters m = speakingMeters();
        m.voiceSpectrum = spectrum(24000, {{0, -40}, {80, -40 + c.low}, {250, -40}});
        Context context = contextFor(mic());
        context.toneBaselineDB = c.baseline;
        EXPECT_EQ(Detectors::condition(Issue::boomy, m, context), c.answer)
            << c.low << " against " << c.baseline.value_or(-99);
    }
}

// Highs 12 dB down count as muffled whatever happens above 6 kHz, unless sibilance reaches -5 dB
// or the band is a phone band. Without a sibilance measure it takes highs about 14 dB down, as
// -44.1 shows, and highs only 9.9 dB down are never muffled.
TEST(Detectors, MuffledAndHarsh) {
    const Context context = contextFor(mic());
    // Highs 12 dB down, with the band ending in different ways above 6 kHz.
    const struct {
        const char* what;
        SpectrumView voice;
        std::optional<float> sibilance;
        std::optional<bool> answer;
    } muffled[] = {
        {"wide", spectrum(24000, {{0, -30}, {2000, -42}, {8000, -90}}), -6.0f, present},
        {"full", spectrum(24000, {{0, -30}, {2000, -42}}), -6.0f, present},
        {"no band", spectrum(24000, {{0, -30}, {2000, -42}, {6000, -80}}), -6.0f, present},
        {"phone", spectrum(24000, {{0, -30}, {2000, -37.74f}, {3500, -90}}), -6.0f, absent},
        {"sibilant", spectrum(24000, {{0, -30}, {2000, -42}}), -5.0f, absent},
        {"no sibilance measure", spectrum(24000, {{0, -30}, {2000, -42}}), std::nullopt, absent},
        {"very dull, no sibilance measure", spectrum(24000, {{0, -30}, {2000, -44.1f}}), std::nullopt, present},
        {"highs not low", spectrum(24000, {{0, -30}, {2000, -39.9f}}), -9.0f, absent},
    };
    for (const auto& c : muffled) {
        Meters m = speakingMeters();
        m.voiceSpectrum = c.voice;
        m.sibilanceDB = c.sibilance;
        EXPECT_EQ(Detectors::condition(Issue::muffled, m, context), c.answer)
            << c.what << " highs " << Detectors::highs(m).value_or(99);
    }
    Meters none = speakingMeters();
    EXPECT_EQ(Detectors::condition(Issue::muffled, none, context), cannot);

    // Harsh needs the 4 to 9 kHz band within about 12.5 dB of the reference and a spectrum
    // reaching past 10 kHz; at 9 kHz top even -5 dB is absent.
    const struct {
        float high;
        bool fullBand;
        std::optional<bool> answer;
    } harsh[] = {{-12.4f, true, present}, {-12.6f, true, absent}, {-5.0f, false, absent}};
    for (const auto& c : harsh) {
        Meters m = speakingMeters();
        // 500-1000 Hz reference at -30, 4-9 kHz at -30 + high; a full band reaches past 10 kHz.
        m.voiceSpectrum = c.fullBand ? spectrum(24000, {{0, -30}, {4000, -30 + c.high}})
                                     : spectrum(9000, {{0, -30}, {4000, -30 + c.high}});
        EXPECT_EQ(Detectors::condition(Issue::harsh, m, context), c.answer) << c.high;
    }
}

// Prominence is 0 when no harmonic can be measured, either because the bins are too few for the
// harmonics to clear the ends or because the bin width is 0.
TEST(Detectors, HumProminence) {
    EXPECT_EQ(Detectors::humProminence(SpectrumView{std::vector<float>(16, 1e-6f), 10}), 0)
        << "every harmonic is too near the ends";
    EXPECT_EQ(Detectors::humProminence(SpectrumView{std::vector<float>(100, 1e-6f), 0}), 0) << "no bin width, no lines";

    // 3 Hz bins, flat floor.
    const auto withLines = [](std::initializer_list<double> lines) {
        SpectrumView view{std::vector<float>(2048, 1e-8f), 3};
        for (double f : lines) view.bins[static_cast<std::size_t>(std::lround(f / 3))] = 1e-5f;
        return view;
    };
    // One or two lines score 0; three harmonics of 50 Hz or four of 60 Hz score the full 30 dB.
    EXPECT_EQ(Detectors::humProminence(withLines({50})), 0) << "one line alone is not hum";
    EXPECT_EQ(Detectors::humProminence(withLines({50, 100})), 0);
    EXPECT_NEAR(Detectors::humProminence(withLines({50, 100, 150})), 30, 0.01);
    EXPECT_NEAR(Detectors::humProminence(withLines({60, 120, 180, 240})), 30, 0.01);

    // Dips at every harmonic of both mains frequencies: both scores are below 0
    // and the larger one is the answer, not a floor of 0.
    SpectrumView dips{std::vector<float>(2048, 1e-6f), 1};
    for (int h = 1; h <= 6; ++h) {
        for (int d = -1; d <= 1; ++d) {
            const int at50 = h * 50 + d, at60 = h * 60 + d;
            dips.bins[static_cast<std::size_t>(at50)] = 1e-8f; // 50 Hz harmonics: 20 dB down
            dips.bins[static_cast<std::size_t>(at60)] = 1e-7f; // 60 Hz harmonics: 10 dB down
        }
    }
    // The 50 Hz harmonics score -20 and the 60 Hz ones -10, and the larger score is returned even
    // though it is below zero.
    EXPECT_NEAR(Detectors::humProminence(dips), -10, 0.01);

    Meters m = speakingMeters();
    m.humSpectrum = withLines({50, 100, 150});
    EXPECT_EQ(Detectors::condition(Issue::hum, m, contextFor(mic())), present);
    m.humSpectrum = withLines({50});
    EXPECT_EQ(Detectors::condition(Issue::hum, m, contextFor(mic())), absent);
}
