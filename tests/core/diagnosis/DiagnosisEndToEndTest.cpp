// The analyser and the diagnoser together, over short signals made here from
// the speech sample: what a user would see for clean, quiet, loud, clipped,
// noisy and silent microphones.
#include "DiagnosisFixtures.hpp"
#include "core/diagnosis/Diagnoser.hpp"
#include "core/measurement/Analyzer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace talvane;
using namespace talvane::testing;

namespace {

// Reads the whole sample with libsndfile as interleaved floats, frames times channels; returns
// empty when the file cannot be opened, which SetUp turns into a failure.
std::vector<float> loadSpeech() {
    SF_INFO info{};
    SNDFILE* file = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

const std::vector<float>& speech() {
    // The function-local static loads the file on first use and shares it with every later test.
    static const std::vector<float> samples = loadSpeech();
    return samples;
}

// The speech sample twice over (about 14 s at 48 kHz), scaled by a gain in dB.
std::vector<float> talk(float gainDB = 0) {
    std::vector<float> out = speech();
    out.insert(out.end(), speech().begin(), speech().end());
    // Gain on amplitude is 10^(dB/20): -22 dB scales by about 0.079, +20 dB by 10.
    const float gain = std::pow(10.0f, gainDB / 20.0f);
    for (float& s : out) s *= gain;
    return out;
}

void addNoise(std::vector<float>& samples, float levelDB) {
    // Seed 7 fixes the noise, so every run gets the same samples and the grade thresholds stay
    // repeatable.
    std::mt19937 random(7);
    // Gaussian noise whose standard deviation is the dB level as an amplitude: -46 dB gives about
    // 0.005, -25 dB about 0.056.
    std::normal_distribution<float> noise(0, std::pow(10.0f, levelDB / 20.0f));
    for (float& s : samples) s += noise(random);
}

struct Outcome {
    Verdict last;
    std::vector<Verdict> verdicts; // one per tick
    Meters meters;
    // Every issue raised on any tick, so an issue that rises and clears before the end is still
    // seen.
    std::set<Issue> everRaised;
};

// Feeds the signal in 50 ms chunks as the engine does and diagnoses every tick.
Outcome diagnose(const std::vector<float>& samples, const Context& context, double rate = 48000) {
    Analyzer analyzer(rate);
    Diagnoser diagnoser;
    Outcome run;
    // Samples per tick: 2400 at 48 kHz with 50 ms ticks, 800 at 16 kHz; the last chunk may be
    // shorter.
    const auto chunk = static_cast<std::size_t>(std::lround(rate * Analyzer::tickSeconds));
    for (std::size_t at = 0, tick = 1; at < samples.size(); at += chunk, ++tick) {
        const std::size_t n = std::min(chunk, samples.size() - at);
        analyzer.process(std::span<const float>(samples.data() + at, n), 1);
        run.meters = analyzer.snapshot();
        // Time is the end of the chunk just fed: tick 1 is at one tick length, not 0, which the
        // dead-signal test reproduces.
        run.last = diagnoser.update(run.meters, context, static_cast<double>(tick) * Analyzer::tickSeconds);
        run.verdicts.push_back(run.last);
        for (Issue issue : diagnoser.raised()) run.everRaised.insert(issue);
    }
    return run;
}

std::vector<Issue> issuesOf(const Verdict& v) {
    std::vector<Issue> out;
    for (const auto& f : v.findings()) out.push_back(f.issue);
    return out;
}

// Failure text with the final level, the shown issues, and the active level, floor and SNR;
// missing meters print as 0.
std::string describe(const Outcome& run) {
    std::string text = std::string(name(run.last.level)) + " [";
    for (Issue issue : issuesOf(run.last)) text += std::string(name(issue)) + " ";
    text += "] active " + std::to_string(run.meters.activeLevelDB.value_or(0)) + " floor " +
            std::to_string(run.meters.floorDB.value_or(0)) + " snr " + std::to_string(run.meters.snrDB.value_or(0));
    return text;
}

// Looks in top, then in also; the pointer refers into v and is valid only while v lives.
const Finding* findingOf(const Verdict& v, Issue issue) {
    if (v.top && v.top->issue == issue) return &*v.top;
    for (const auto& f : v.also)
        if (f.issue == issue) return &f;
    return nullptr;
}

class DiagnosisEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(speech().empty()) << "speech sample missing"; }
    // A built-in 48 kHz device; its name appears in the dead-signal title.
    const Context context = contextFor(mic(48000, Transport::builtIn, "Test Mic"));
};

} // namespace

TEST_F(DiagnosisEndToEnd, CleanSpeechIsGoodWithNoFindings) {
    const Outcome run = diagnose(talk(), context);
    EXPECT_EQ(run.last.level, VerdictLevel::good) << describe(run);
    EXPECT_TRUE(run.last.findings().empty()) << describe(run);
    EXPECT_TRUE(run.everRaised.empty()) << describe(run);
}

TEST_F(DiagnosisEndToEnd, QuietSpeechIsTooQuietAndVeryQuietIsPoor) {
    Outcome run = diagnose(talk(-22), context);
    const Finding* quiet = findingOf(run.last, Issue::tooQuiet);
    ASSERT_TRUE(quiet) << describe(run);
    EXPECT_EQ(quiet->level, VerdictLevel::fair) << describe(run);
    EXPECT_EQ(quiet->title, "You're quiet");

    run = diagnose(talk(-32), context);
    quiet = findingOf(run.last, Issue::tooQuiet);
    ASSERT_TRUE(quiet) << describe(run);
    EXPECT_EQ(quiet->level, VerdictLevel::poor) << describe(run);
    EXPECT_EQ(run.last.level, VerdictLevel::poor);
}

TEST_F(DiagnosisEndToEnd, LoudSpeechIsTooLoud) {
    // Loud but kept below full scale by a soft limiter, so nothing clips.
    std::vector<float> loud = talk(20);
    // tanh stays below 1 in magnitude, so after the 0.95 scale no sample reaches full scale.
    for (float& s : loud) s = 0.95f * std::tanh(s);
    const Outcome run = diagnose(loud, context);
    ASSERT_TRUE(findingOf(run.last, Issue::tooLoud)) << describe(run);
    EXPECT_FALSE(findingOf(run.last, Issue::clipping)) << describe(run);
}

TEST_F(DiagnosisEndToEnd, HardClippedSpeechClips) {
    std::vector<float> clipped = talk(20);
    // Clamping at ±1 flattens every peak of the tenfold signal: hard clipping.
    for (float& s : clipped) s = std::clamp(s, -1.0f, 1.0f);
    const Outcome run = diagnose(clipped, context);
    ASSERT_TRUE(run.last.top) << describe(run);
    EXPECT_EQ(run.last.top->issue, Issue::clipping) << describe(run);
    EXPECT_EQ(run.last.level, VerdictLevel::poor);
}

TEST_F(DiagnosisEndToEnd, SpeechOverNoiseIsNoisyAtTheRightGrade) {
    const struct {
        float noiseDB;
        VerdictLevel level;
        const char* title;
    } cases[] = {
        {-46, VerdictLevel::fair, "Some background noise"},
        {-25, VerdictLevel::poor, "Very noisy background"},
    };
    for (const auto& c : cases) {
        std::vector<float> samples = talk();
        addNoise(samples, c.noiseDB);
        const Outcome run = diagnose(samples, context);
        const Finding* noisy = findingOf(run.last, Issue::noisy);
        ASSERT_TRUE(noisy) << c.noiseDB << ": " << describe(run);
        EXPECT_EQ(noisy->level, c.level) << c.noiseDB << ": " << describe(run);
        EXPECT_EQ(noisy->title, c.title) << c.noiseDB << ": " << describe(run);
    }
}

TEST_F(DiagnosisEndToEnd, ExactZerosAreADeadSignalAfterItsDelay) {
    // Five seconds of exact zeros at 48 kHz, 100 ticks.
    const std::vector<float> zeros(48000 * 5, 0.0f);
    const Outcome run = diagnose(zeros, context);
    // Zeros for 0.1 s make the signal dead; the finding follows 3 s later.
    for (std::size_t i = 0; i < run.verdicts.size(); ++i) {
        // The same time diagnose gave the tick of verdict i.
        const double t = static_cast<double>(i + 1) * Analyzer::tickSeconds;
        const bool dead = findingOf(run.verdicts[i], Issue::deadSignal) != nullptr;
        // Ticks from 3.0 to 3.2 s go unchecked, leaving room for the time the zeros take to count
        // as dead.
        if (t < 3.0) {
            EXPECT_FALSE(dead) << t;
        } else if (t >= 3.2) {
            EXPECT_TRUE(dead) << t;
        }
    }
    EXPECT_EQ(run.last.top->title, "No sound from Test Mic");
    EXPECT_EQ(run.last.level, VerdictLevel::poor);
}

TEST_F(DiagnosisEndToEnd, BandLimitedDeviceIsNarrowbandAtOnce) {
    const Context narrow = contextFor(mic(16000, Transport::usb, "Old Mic"));
    // One second of -60 dB noise at the device's 16 kHz rate.
    std::vector<float> samples(16000, 0.0f);
    addNoise(samples, -60);
    const Outcome run = diagnose(samples, narrow, 16000);
    // front() is the first tick, at 0.05 s: the device rate alone raises narrowband, with no
    // delay.
    ASSERT_TRUE(findingOf(run.verdicts.front(), Issue::narrowband)) << "raised on the first tick";
    EXPECT_EQ(findingOf(run.last, Issue::narrowband)->action,
              "Set Old Mic to 48 kHz in Sound Settings, or pick another mic.");
}

TEST_F(DiagnosisEndToEnd, AlsoKeepsIssueOrderBehindTheWorst) {
    // A muted microphone that reports 16 kHz, with speech buried in noise: muted
    // (poor) on top, then narrowband (fair) before noisy (poor), in issue order,
    // where sorting by grade would put noisy first.
    Context context = contextFor(mic(16000, Transport::usb, "Old Mic"));
    context.device.muted = true;
    std::vector<float> samples = talk();
    // -25 dB noise is the level graded poor in the noise test.
    addNoise(samples, -25);
    const Outcome run = diagnose(samples, context);
    EXPECT_EQ(issuesOf(run.last), (std::vector<Issue>{Issue::muted, Issue::narrowband, Issue::noisy})) << describe(run);
    ASSERT_TRUE(findingOf(run.last, Issue::noisy));
    EXPECT_EQ(findingOf(run.last, Issue::noisy)->level, VerdictLevel::poor) << describe(run);
    EXPECT_EQ(findingOf(run.last, Issue::narrowband)->level, VerdictLevel::fair) << describe(run);
}
