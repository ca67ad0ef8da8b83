/*
 * Exercises the Analyzer end to end: it feeds synthetic noise, sines, exact zeros and a recorded
 * speech file, then checks the snapshot() Meters against values worked out from frame counts.
 * process(samples, channels) gathers 20 ms frames of frameSize() samples, and a frame may span
 * several calls. snapshot() reports the running meters and hands out the tick gathered since the
 * previous snapshot. eachFrame snapshots after every single frame, so per-frame gate state can be
 * traced. EnergyAnalyzerOverFloor first runs 50 quiet frames, so an energy-gated analyser already
 * has a floor when a test begins.
 */
#include "core/measurement/Analyzer.hpp"

#include "core/measurement/SampleGuard.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace talvane {
namespace {

// 20 ms at 48 kHz (48000 * 0.02). A count of frames times 0.02 therefore gives the seconds the
// meters report.
constexpr int frame48k = 960;

// White noise whose power is `db` dBFS before any filtering.
std::vector<float> noise(int samples, float db, unsigned seed = 1) {
    std::mt19937 rng(seed);
    // The standard deviation is the square root of the power, so the samples' mean square is
    // dbToPower(db). For example, -40 dB gives power 1e-4 and sigma 0.01. The fixed seed makes
    // each call repeatable, so tests pass different seeds to get independent noise.
    std::normal_distribution<float> n(0.0f, std::sqrt(dbToPower(db)));
    std::vector<float> out(static_cast<std::size_t>(samples));
    for (float& x : out) x = n(rng);
    return out;
}

// The peak is `amplitude`, so the mean power is amplitude^2 / 2. For example, amplitude 0.1 gives
// 0.005, about -23 dBFS.
std::vector<float> sine(int samples, double frequency, float amplitude, double rate = 48000) {
    std::vector<float> out(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<std::size_t>(i)] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * i / rate));
    return out;
}

std::vector<float> speech() {
    SF_INFO info{};
    SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. On failure an
    // empty vector is returned, and callers stop on ASSERT_FALSE(voice.empty()).
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::vector<float> out(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

// Feeds mono samples one 20 ms frame at a time and calls back after each frame
// with its snapshot (so each snapshot's tick is that one frame).
void eachFrame(Analyzer& a, std::span<const float> samples, const std::function<void(const Meters&)>& after) {
    const auto size = static_cast<std::size_t>(a.frameSize());
    // Any tail shorter than a frame is dropped. Each process call completes exactly one frame, so
    // each snapshot's tick covers that frame alone.
    for (std::size_t at = 0; at + size <= samples.size(); at += size) {
        a.process(samples.subspan(at, size), 1);
        after(a.snapshot());
    }
}

// An energy-gated analyser that has learned a floor near -70 dB.
struct EnergyAnalyzerOverFloor : Analyzer {
    // 50 frames (1 s) of -70 dB noise. Tests built on this expect floorDB within about 1 dB of
    // -70.
    EnergyAnalyzerOverFloor() : Analyzer(48000, Analyzer::VoiceGate::energy) { process(noise(frame48k * 50, -70), 1); }
};

TEST(Analyzer, FrameSizeFollowsTheRateAndUnusableRatesMean48k) {
    struct Case {
        double rate;
        double used;
        int frame;
    };
    // Frame size is rate * 0.02, so 44100 gives 882 and 16000 gives 320. A zero, negative, NaN or
    // infinite rate falls back to 48000 and 960.
    for (const Case& c :
         {Case{48000, 48000, 960}, Case{44100, 44100, 882}, Case{16000, 16000, 320}, Case{0, 48000, 960},
          Case{-8000, 48000, 960}, Case{std::numeric_limits<double>::quiet_NaN(), 48000, 960},
          Case{std::numeric_limits<double>::infinity(), 48000, 960}}) {
        Analyzer a(c.rate);
        EXPECT_EQ(a.sampleRate(), c.used) << c.rate;
        EXPECT_EQ(a.frameSize(), c.frame) << c.rate;
    }
    EXPECT_EQ(Analyzer(48000).gate(), Analyzer::VoiceGate::separation);
    // ticks scales by 20 and rounds half away from zero: 120 gives 2400, and 0.125 gives 2.5,
    // which becomes 3 (-2.5 becomes -3).
    EXPECT_EQ(Analyzer::ticks(120), 2400);
    EXPECT_EQ(Analyzer::ticks(0.125), 3); // half away from zero
    EXPECT_EQ(Analyzer::ticks(-0.125), -3);
    EXPECT_EQ(name(Analyzer::VoiceGate::energy), "energy");
    EXPECT_EQ(fromName<Analyzer::VoiceGate>("separation"), Analyzer::VoiceGate::separation);
    // Name lookup is case-sensitive, so a capitalised name is not found.
    EXPECT_EQ(fromName<Analyzer::VoiceGate>("Separation"), std::nullopt);
}

TEST(Analyzer, VoiceOverBackground) {
    // The voice power above the background, over the background: (1e-4 - 1e-6) / 1e-6 = 99, so 10
    // log10(99) dB. Equal or lower voice power gives no value.
    EXPECT_NEAR(*Analyzer::snr(1e-4f, 1e-6f), 10 * std::log10(99.0), 1e-4);
    EXPECT_EQ(Analyzer::snr(1e-6f, 1e-6f), std::nullopt);
    EXPECT_EQ(Analyzer::snr(1e-6f, 1e-4f), std::nullopt);
    // A background of 1e-14 (-140 dB) reports the 99 cap, although the ratio alone would be about
    // 80 dB.
    EXPECT_EQ(Analyzer::snr(1e-6f, 1e-14f), 99.0f);
    EXPECT_EQ(Analyzer::snr(1.0f, 1e-12f), 99.0f); // 120 dB is capped
}

TEST(Analyzer, ANewAnalyserWithoutTaggerSnapshotsTheDefaults) {
    Analyzer a(48000);
    EXPECT_EQ(a.snapshot(), Meters());
}

TEST(Analyzer, AFrameCanSpanCallsAndAChannelCountBelowOneIsIgnored) {
    Analyzer a(48000);
    const auto tone = sine(frame48k, 1000, 0.1f);
    // 959 samples leave the frame one short. The calls with 0 and -2 channels add nothing; if they
    // counted, they would have completed the frame.
    a.process(std::span<const float>(tone).first(959), 1);
    a.process(tone, 0);
    a.process(tone, -2);
    Meters before = a.snapshot();
    EXPECT_EQ(before.levelDB, -140.0f);
    // The 960th sample completes the frame. The 0.1 sine measures about -23 dB, and with one frame
    // the tick level equals the overall level.
    a.process(std::span<const float>(tone).subspan(959, 1), 1);
    Meters after = a.snapshot();
    EXPECT_GT(after.levelDB, -30.0f);
    EXPECT_EQ(after.tick.levelDB, after.levelDB);
}

TEST(Analyzer, SamplesThatAreNotFiniteCountAsSilence) {
    auto clean = noise(frame48k * 120, -40);
    auto dirty = clean;
    // The same four positions are zeroed in the clean copy. Equal meters therefore show that each
    // NaN or infinity counts exactly as a zero sample.
    for (std::size_t i : {10u, 5000u, 50000u, 100000u}) clean[i] = 0;
    dirty[10] = std::numeric_limits<float>::quiet_NaN();
    dirty[5000] = std::numeric_limits<float>::infinity();
    dirty[50000] = -std::numeric_limits<float>::infinity();
    dirty[100000] = std::numeric_limits<float>::signaling_NaN();
    Analyzer a(48000), b(48000);
    a.process(clean, 1);
    b.process(dirty, 1);
    const Meters m = b.snapshot();
    EXPECT_EQ(m, a.snapshot());
    ASSERT_TRUE(m.floorDB);
    EXPECT_TRUE(std::isfinite(*m.floorDB));
}

TEST(Analyzer, AHugeBurstMeasuresAsTheSampleLimit) {
    // A corrupt buffer of enormous values must not leave squared sums, filter
    // states or spectra overflowed: it measures like a burst at the limit.
    auto limited = noise(frame48k * 120, -40);
    auto huge = limited;
    // Frame 60 alternates sign at SampleGuard::limit in one copy and at 1e20 in the other. Equal
    // meters show that larger values are clamped to the limit and keep their sign.
    for (std::size_t i = frame48k * 60; i < frame48k * 61; ++i) {
        const float sign = i % 2 ? 1.0f : -1.0f;
        limited[i] = sign * SampleGuard::limit;
        huge[i] = sign * 1e20f;
    }
    Analyzer a(48000), b(48000);
    a.process(limited, 1);
    b.process(huge, 1);
    const Meters m = b.snapshot();
    EXPECT_EQ(m, a.snapshot());
    EXPECT_TRUE(std::isfinite(m.levelDB));
    EXPECT_TRUE(std::isfinite(m.peakDB));
}

TEST(Analyzer, FollowsTheLouderChannelOnlyOnAClearDifference) {
    Analyzer a(48000);
    // 0.1 * sqrt(2) gives mean power 0.01, i.e. -20 dBFS.
    const auto tone = sine(frame48k * 20, 1000, 0.1f * std::sqrt(2.0f)); // -20 dBFS
    std::vector<float> stereo(tone.size() * 2, 0.0f);
    // Interleaved stereo: only the odd slots (channel 1) carry the tone, and channel 0 is all
    // zeros.
    for (std::size_t i = 0; i < tone.size(); ++i) stereo[2 * i + 1] = tone[i];
    // 1920 interleaved values are one 960-sample frame per channel. That single frame is enough to
    // switch to channel 1.
    a.process(std::span<const float>(stereo).first(frame48k * 2), 2);
    EXPECT_EQ(a.analysedChannel(), 1); // silent channel 0 is infinitely quieter
    a.process(stereo, 2);
    EXPECT_EQ(a.analysedChannel(), 1);
    EXPECT_GT(a.snapshot().levelDB, -21.0f);

    Analyzer equal(48000);
    std::vector<float> same(tone.size() * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) same[2 * i] = same[2 * i + 1] = tone[i];
    // With equal channels there is no clear difference, so the analyser stays on channel 0.
    equal.process(same, 2);
    EXPECT_EQ(equal.analysedChannel(), 0);

    // Fewer channels than the followed index: the last one is followed.
    Analyzer three(48000);
    std::vector<float> third(tone.size() * 3, 0.0f);
    for (std::size_t i = 0; i < tone.size(); ++i) third[3 * i + 2] = tone[i];
    three.process(third, 3);
    EXPECT_EQ(three.analysedChannel(), 2);
    // When later input has one channel, the followed index drops to the last one present, here 0.
    three.process(tone, 1);
    EXPECT_EQ(three.analysedChannel(), 0);
}

TEST(Analyzer, ChannelsBeyondTheEighthAreIgnored) {
    Analyzer a(48000);
    const auto tone = sine(frame48k * 10, 1000, 0.5f);
    std::vector<float> ten(tone.size() * 10, 0.0f);
    // Only channel 9 carries the tone. The measured channels (the first eight) are all silent, so
    // the level stays -140 and all ten frames add 0.02 s of zeros.
    for (std::size_t i = 0; i < tone.size(); ++i) ten[10 * i + 9] = tone[i];
    a.process(ten, 10);
    const Meters m = a.snapshot();
    EXPECT_EQ(m.channel, 0);
    EXPECT_EQ(m.levelDB, -140.0f);
    EXPECT_EQ(m.zeroSeconds, 10 * 0.02); // every channel it measures was silent
}

TEST(Analyzer, EnergyGateOpensOnTheThirdLoudFrameAndHoldsFourteenMore) {
    EnergyAnalyzerOverFloor a;
    ASSERT_NEAR(*a.snapshot().floorDB, -70, 1.0);

    std::vector<bool> voice;
    // Against the -70 floor, the -50 dB frames pass. The gate opens on the third one and stays
    // open for the rest.
    eachFrame(a, noise(frame48k * 6, -50, 2), [&](const Meters& m) { voice.push_back(m.isVoice); });
    EXPECT_EQ(voice, (std::vector<bool>{false, false, true, true, true, true}));

    voice.clear();
    // After the loud frames end, 14 quiet frames are held as voice and the 15th (index 14) closes
    // the gate. The total is the 4 opened loud frames plus 14 held ones, times 0.02 s.
    eachFrame(a, noise(frame48k * 16, -70, 3), [&](const Meters& m) { voice.push_back(m.isVoice); });
    EXPECT_EQ(std::count(voice.begin(), voice.end(), true), 14);
    EXPECT_FALSE(voice[14]);
    EXPECT_NEAR(a.snapshot().totalVoiceSeconds, (4 + 14) * 0.02, 1e-9);
}

TEST(Analyzer, ActiveLevelAndVoiceOverBackgroundFromTheVoiceFrames) {
    EnergyAnalyzerOverFloor a;
    // 100 frames at -30 dB. Two are spent opening the gate, which leaves the 98 voice frames
    // checked below.
    a.process(noise(frame48k * 100, -30, 4), 1);
    const Meters m = a.snapshot();
    ASSERT_TRUE(m.activeLevelDB);
    EXPECT_NEAR(*m.activeLevelDB, -30, 0.3);
    ASSERT_TRUE(m.pauseNoiseDB);
    EXPECT_NEAR(*m.pauseNoiseDB, -70, 0.5);
    // The expected 40 dB is -30 active level minus -70 pause noise.
    EXPECT_NEAR(*m.snrDB, 40, 0.6);
    EXPECT_NEAR(m.recentVoiceSeconds, 98 * 0.02, 1e-9);
    // The quiet frames measured after the first floor, but for the one just before the voice.
    EXPECT_NEAR(m.pauseSeconds, 24 * 0.02, 1e-9);

    // Voice with no floor yet: nothing to compare it with.
    Analyzer young(48000, Analyzer::VoiceGate::energy);
    // Only 20 frames: fewer than the 25 needed for a floor (see the zeros test), so there is no
    // active level.
    young.process(noise(frame48k * 20, -30, 4), 1);
    EXPECT_FALSE(young.snapshot().activeLevelDB);
}

TEST(Analyzer, ClippingDuringVoiceIsCountedWithItsSpan) {
    EnergyAnalyzerOverFloor a;
    auto loud = noise(frame48k * 40, -30, 5);
    // Four samples at 1.0 at offset 100 of frames 10 and 30, since a clip needs three in a row.
    // The span from frame 10 to frame 30 is 20 frames, i.e. 0.4 s.
    for (int frame : {10, 30})
        for (int i = 0; i < 4; ++i)
            loud[static_cast<std::size_t>(frame) * frame48k + 100 + static_cast<std::size_t>(i)] = 1.0f;
    a.process(loud, 1);
    Meters m = a.snapshot();
    EXPECT_EQ(m.clipFrames, 2);
    EXPECT_NEAR(m.clipSpanSeconds, 0.4, 1e-9);
    EXPECT_TRUE(m.signalClipped);
    EXPECT_TRUE(m.tick.clipped);
    EXPECT_GT(m.peakDB, -1.0f);

    // A clip before the gate opens is clipping, but not voice clipping.
    EnergyAnalyzerOverFloor b;
    auto early = noise(frame48k * 5, -30, 6);
    // The clip is in the first of five frames, before the gate opens on the third, so it counts
    // only toward signalClipped.
    for (int i = 0; i < 4; ++i) early[100 + static_cast<std::size_t>(i)] = -1.0f;
    b.process(early, 1);
    m = b.snapshot();
    EXPECT_EQ(m.clipFrames, 0);
    EXPECT_EQ(m.clipSpanSeconds, 0);
    EXPECT_TRUE(m.signalClipped);

    // Both leave the 3 s window.
    b.process(noise(frame48k * 150, -70, 7), 1);
    m = b.snapshot();
    EXPECT_FALSE(m.signalClipped);
    EXPECT_LT(m.peakDB, -50.0f);
}

TEST(Analyzer, ClicksAreSharpPeaksAfterQuietFramesPerFiveSeconds) {
    EnergyAnalyzerOverFloor a;
    auto quiet = noise(frame48k * 90, -70, 8);
    // One 0.2 spike mid-frame in frames 1, 4, 7, ..., 88, each after two quiet frames. All 30 fit
    // within 5 s, and 30 / 5 gives 6 per second.
    for (int k = 0; k < 30; ++k) quiet[static_cast<std::size_t>(3 * k + 1) * frame48k + 480] = 0.2f;
    a.process(quiet, 1);
    const Meters m = a.snapshot();
    EXPECT_NEAR(m.clicksPerSecond, 6.0, 1e-9);
    EXPECT_FALSE(m.isVoice);
}

TEST(Analyzer, ExactZerosGiveAFloorAtMinus140OnFrame25) {
    Analyzer a(48000);
    std::vector<float> zeros(frame48k, 0.0f);
    // Each zero frame adds 0.02 s to zeroSeconds. The floor is absent until 25 frames are
    // recorded, then sits at -140.
    for (int frame = 1; frame <= 30; ++frame) {
        a.process(zeros, 1);
        const Meters m = a.snapshot();
        EXPECT_NEAR(m.zeroSeconds, frame * 0.02, 1e-9);
        EXPECT_EQ(m.levelDB, -140.0f);
        EXPECT_EQ(m.peakDB, -140.0f);
        EXPECT_FALSE(m.pauseNoiseDB); // silent frames are never pauses
        if (frame < 25)
            EXPECT_FALSE(m.floorDB) << frame;
        else
            EXPECT_EQ(m.floorDB, -140.0f) << frame;
    }
    // One non-zero frame resets zeroSeconds to 0.
    a.process(noise(frame48k, -60), 1);
    EXPECT_EQ(a.snapshot().zeroSeconds, 0);
}

TEST(Analyzer, SpeechWithExactZerosBetweenItsWordsHasTheQuietestBackground) {
    // A noise gate: words, and nothing at all between them.
    const auto gated = [](Analyzer& a, const std::vector<float>& pause) {
        const std::vector<float> zeros(frame48k * 50, 0.0f);
        a.process(zeros, 1);
        for (int word = 0; word < 3; ++word) {
            a.process(noise(frame48k * 20, -30, 20 + word), 1);
            a.process(zeros, 1);
            a.process(pause, 1);
        }
        return a.snapshot();
    };
    Analyzer clean(48000, Analyzer::VoiceGate::energy);
    // An empty pause means process receives no samples there.
    Meters m = gated(clean, {});
    ASSERT_GT(m.totalVoiceSeconds, 0);
    EXPECT_EQ(m.pauseNoiseDB, -140.0f);
    EXPECT_EQ(m.rumbleDB, -140.0f);
    // A -140 background gives the 99 cap, as in VoiceOverBackground.
    EXPECT_EQ(m.snrDB, 99.0f);
    // The zeros after the gate's hangover are pauses: enough of them for a
    // check to count the background as measured.
    EXPECT_GT(m.pauseSeconds, 1.5);

    // A faint hiss let through in some pauses is the background; the zeros stay out of it.
    Analyzer hiss(48000, Analyzer::VoiceGate::energy);
    // Ten -135 dB hiss frames per pause, 30 in all. pauseSeconds can then be at most 30 * 0.02 =
    // 0.6 s, because the zero frames stay out.
    m = gated(hiss, noise(frame48k * 10, -135, 30));
    ASSERT_TRUE(m.pauseNoiseDB);
    EXPECT_GT(*m.pauseNoiseDB, -139.0f);
    EXPECT_GT(m.pauseSeconds, 0);
    EXPECT_LE(m.pauseSeconds, 3 * 10 * 0.02 + 1e-9);
}

TEST(Analyzer, AGainChangeRestartsTheLevelsOnTheTenthFrame) {
    EnergyAnalyzerOverFloor a;
    a.process(noise(frame48k * 10, -30, 9), 1); // some voice
    const double voiceBefore = a.snapshot().totalVoiceSeconds;
    ASSERT_GT(voiceBefore, 0);

    // For nine frames after gainChanged the old floor and recent voice remain. The tenth frame
    // starts a new history, and totals carry on.
    a.gainChanged();
    a.process(noise(frame48k * 9, -70, 10), 1);
    Meters m = a.snapshot();
    EXPECT_TRUE(m.floorDB);
    EXPECT_GT(m.recentVoiceSeconds, 0);

    a.process(noise(frame48k, -70, 11), 1); // the tenth: first frame of the new history
    m = a.snapshot();
    EXPECT_FALSE(m.floorDB);
    EXPECT_FALSE(m.pauseNoiseDB);
    EXPECT_EQ(m.recentVoiceSeconds, 0);
    EXPECT_GE(m.totalVoiceSeconds, voiceBefore); // totals do not restart

    // A floor needs 25 frames in the new history, so 24 are not enough and the 25th brings it back
    // near -70.
    a.process(noise(frame48k * 23, -70, 12), 1); // 24 records
    EXPECT_FALSE(a.snapshot().floorDB);
    a.process(noise(frame48k, -70, 13), 1); // 25 records on frame 25
    ASSERT_TRUE(a.snapshot().floorDB);
    EXPECT_NEAR(*a.snapshot().floorDB, -70, 1.0);
}

TEST(Analyzer, SnapshotsHandOutEachTickOnce) {
    Analyzer a(48000);
    a.process(noise(frame48k * 3, -30), 1);
    const Meters first = a.snapshot();
    EXPECT_GT(first.tick.levelDB, -31.0f);
    EXPECT_TRUE(first.tick.voiceDB);
    // No input came since the first snapshot, so the second one gets an empty tick and is
    // otherwise identical.
    const Meters second = a.snapshot();
    EXPECT_EQ(second.tick, TickStats());
    Meters expected = first;
    expected.tick = TickStats();
    EXPECT_EQ(second, expected);
}

// The separation gate and sure speech, checked frame by frame against the
// separator's reports over real speech.
TEST(Analyzer, SeparationGateAndSureSpeechFollowTheReports) {
    auto voice = speech();
    ASSERT_FALSE(voice.empty());
    Analyzer a(48000);
    // The previous frame's floor. The 6 dB margin is checked against the floor as it was before
    // the current frame updated it.
    std::optional<float> floorBefore;
    int hangover = 0, sureRun = 0, sureFrames = 0, opened = 0;
    bool gate = false;
    eachFrame(a, voice, [&](const Meters& m) {
        const auto& s = a.separation();
        const float level = m.levelDB;
        // The gate passes a frame when the separator gives probability >= 0.5, voice power above a
        // quarter of the rest, and a level above -60 dB and 6 dB over the earlier floor.
        const bool passes = s && s->probability >= 0.5f && s->voicePower > 0.25f * s->restPower && level > -60 &&
                            (!floorBefore || level > *floorBefore + 6);
        if (passes) {
            opened += gate ? 0 : 1;
            gate = true;
            hangover = 10;
        } else if (gate && --hangover <= 0) {
            gate = false;
        }
        const bool sureTest = s && s->probability >= 0.9f && s->voicePower > s->restPower && level > -60 &&
                              (!floorBefore || level > *floorBefore + 6);
        // Sure speech needs probability >= 0.9 and voice above the rest. Every frame from the
        // third consecutive one on adds 0.02 s.
        sureRun = sureTest ? sureRun + 1 : 0;
        if (sureRun >= 3) sureFrames += 1;
        ASSERT_EQ(m.isVoice, gate);
        ASSERT_NEAR(m.totalSureSeconds, sureFrames * 0.02, 1e-9);
        floorBefore = m.floorDB;
    });
    EXPECT_GT(opened, 1);
    EXPECT_GT(sureFrames, 25);
    const Meters m = a.snapshot();
    EXPECT_GT(m.totalVoiceSeconds, 1.5);
    EXPECT_TRUE(m.heardSpeech());
}

TEST(Analyzer, AFarEndFrameAndTheNext24AreNeverVoice) {
    auto voice = speech();
    ASSERT_FALSE(voice.empty());
    // Find a stretch where the gate is open throughout.
    std::vector<bool> open;
    {
        Analyzer ref(48000);
        eachFrame(ref, voice, [&](const Meters& m) { open.push_back(m.isVoice); });
    }
    std::size_t start = 0;
    // The search looks for 45 open frames in a row, starting at frame 50, so that a start of 0 can
    // mean none was found.
    for (std::size_t f = 50; f + 45 < open.size() && !start; ++f)
        if (std::all_of(open.begin() + static_cast<long>(f), open.begin() + static_cast<long>(f) + 45,
                        [](bool v) { return v; }))
            start = f;
    ASSERT_GT(start, 0u);

    Analyzer a(48000);
    a.process(std::span<const float>(voice).first(start * frame48k), 1);
    (void)a.snapshot();
    const double sureBefore = a.snapshot().totalSureSeconds;
    // One tick of three frames with a loud far end, then a quiet one.
    a.farEndDB = -40;
    a.process(std::span<const float>(voice).subspan(start * frame48k, 3 * frame48k), 1);
    Meters m = a.snapshot();
    EXPECT_FALSE(m.isVoice);
    EXPECT_FALSE(m.tick.voice);
    EXPECT_TRUE(m.farEndHeard);
    a.farEndDB = -80;
    std::vector<bool> voiced;
    // The 24 frames after the far-end frames are held off voice and add no sure speech, even where
    // the gate was open alone.
    eachFrame(a, std::span<const float>(voice).subspan((start + 3) * frame48k, 24 * frame48k),
              [&](const Meters& m) { voiced.push_back(m.isVoice); });
    EXPECT_EQ(std::count(voiced.begin(), voiced.end(), true), 0);
    EXPECT_EQ(a.snapshot().totalSureSeconds, sureBefore);
    voiced.clear();
    // Starting after frame 27, voice may return once more.
    eachFrame(a, std::span<const float>(voice).subspan((start + 27) * frame48k, 16 * frame48k),
              [&](const Meters& m) { voiced.push_back(m.isVoice); });
    EXPECT_GT(std::count(voiced.begin(), voiced.end(), true), 0); // the hold has ended
    a.farEndDB = -140;
    EXPECT_FALSE(a.snapshot().farEndHeard);
}

// A tagger that answers with scripted windows on given frames.
class ScriptedTagger : public SoundTagging {
public:
    // Frame numbers count feed calls from the assignment of the tagger on, not from the priming
    // frames.
    std::map<int, std::vector<SoundWindow>> script; // frame number (from 1) -> windows
    int frames = 0;
    std::vector<SoundWindow> feed(std::span<const float>) override {
        frames += 1;
        auto it = script.find(frames);
        return it == script.end() ? std::vector<SoundWindow>{} : it->second;
    }
};

TEST(Analyzer, SoundWindowsAreCollectedAndASilentTaggerIsDropped) {
    EnergyAnalyzerOverFloor a;
    auto tagger = std::make_unique<ScriptedTagger>();
    SoundWindow speechWindow({{"speech", 0.8f}});
    speechWindow.overVoice = false;
    SoundWindow music({{"music", 0.9f}});
    tagger->script[50] = {speechWindow, music};
    tagger->script[100] = {music};
    a.tagger = std::move(tagger);

    // Once a tagger is attached, windows and counts are present even before any frame: an empty
    // window list and one count per SoundKinds entry.
    Meters m = a.snapshot();
    ASSERT_TRUE(m.soundWindows);
    EXPECT_TRUE(m.soundWindows->empty());
    ASSERT_TRUE(m.soundCounts);
    EXPECT_EQ(m.soundCounts->size(), SoundKinds::count);
    EXPECT_EQ(m.totalSpeechWindows, 0);
    EXPECT_EQ(m.recentSpeechWindows, 0);

    // Frame 50 of this batch returns the speech window and the music window. Neither is over voice
    // here, and the speech window adds to totalSpeechWindows.
    a.process(noise(frame48k * 50, -70, 14), 1); // quiet: windows are not over voice
    m = a.snapshot();
    ASSERT_EQ(m.soundWindows->size(), 2u);
    EXPECT_FALSE((*m.soundWindows)[1].overVoice);
    EXPECT_EQ(m.totalSpeechWindows, 1);
    EXPECT_EQ(m.soundCounts->at(SoundKind::music), 1);

    // Frame 100, the last loud frame, lands over voice.
    a.process(noise(frame48k * 50, -30, 15), 1); // loud: the window lands over voice
    m = a.snapshot();
    ASSERT_EQ(m.soundWindows->size(), 3u);
    EXPECT_TRUE((*m.soundWindows)[2].overVoice);
    EXPECT_EQ(m.soundCounts->at(SoundKind::music), 2);

    // Frames 101 to 250 bring no window, and the tagger is still kept.
    a.process(noise(frame48k * 150, -70, 16), 1); // 150 frames without a window
    ASSERT_TRUE(a.tagger);
    EXPECT_TRUE(a.snapshot().soundWindows);
    // The 151st windowless frame drops the tagger. All tagger-derived meters then become empty
    // optionals.
    a.process(noise(frame48k, -70, 17), 1); // the 151st
    EXPECT_FALSE(a.tagger);
    m = a.snapshot();
    EXPECT_FALSE(m.soundWindows);
    EXPECT_FALSE(m.soundCounts);
    EXPECT_FALSE(m.totalSpeechWindows);
    EXPECT_FALSE(m.recentSpeechWindows);
}

} // namespace
} // namespace talvane
