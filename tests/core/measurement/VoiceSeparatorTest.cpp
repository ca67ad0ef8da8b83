#include "core/measurement/VoiceSeparator.hpp"

#include "core/measurement/LinearResampler.hpp"
#include "rnnoise.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace talvane {
namespace {

std::vector<float> loadSpeech() {
    SF_INFO info{};
    SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::vector<float> s(static_cast<size_t>(info.frames));
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    return s;
}

std::vector<Separation> separate(VoiceSeparator& sep, const std::vector<float>& x, size_t frame) {
    std::vector<Separation> out;
    for (size_t i = 0; i + frame <= x.size(); i += frame)
        if (auto r = sep.feed(std::span<const float>(x).subspan(i, frame))) out.push_back(*r);
    return out;
}

std::vector<float> resampled(const std::vector<float>& x, double from, double to) {
    LinearResampler r(from, to);
    std::vector<float> out;
    r.process(
        x, [](float v) { return v; }, [&out](float v) { out.push_back(v); });
    return out;
}

TEST(Separation, VoiceAndSureNeedProbabilityAndPower) {
    struct Case {
        Separation s;
        bool voice, sure;
    };
    const Case cases[] = {
        {{0.9f, 2, 1}, true, true},       {{0.9f, 2, 2}, true, false}, // 2 > 2 fails for sure
        {{0.5f, 0, 0}, false, false},                                  // silence: 0 > 0 fails
        {{0.5f, 0.26f, 1}, true, false},                               // voice needs only a quarter of the rest
        {{0.5f, 0.25f, 1}, false, false}, {{0.49f, 10, 1}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.s.isVoice(), c.voice) << c.s.probability << " " << c.s.voicePower << " " << c.s.restPower;
        EXPECT_EQ(c.s.isSure(), c.sure) << c.s.probability << " " << c.s.voicePower << " " << c.s.restPower;
    }
}

TEST(LinearResampler, ProducesOneSeamlessStreamAcrossBuffers) {
    // A ramp at 16 kHz must come out as the same ramp at 48 kHz, three values
    // per input sample, with no jump between buffers.
    LinearResampler r(16000, 48000);
    std::vector<float> out;
    std::vector<size_t> counts;
    for (int frame = 0; frame < 5; ++frame) {
        std::vector<float> x(320);
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(frame * 320 + int(i)) / 1000.0f;
        const size_t before = out.size();
        r.process(
            x, [](float v) { return v; }, [&out](float v) { out.push_back(v); });
        counts.push_back(out.size() - before);
    }
    // The first call starts at position 0, so it gives a little fewer (957, or
    // 958 when the sum of steps lands just short of the last interval's end).
    EXPECT_NEAR(double(counts[0]), 957, 1);
    EXPECT_EQ(std::vector<size_t>(counts.begin() + 1, counts.end()), (std::vector<size_t>{960, 960, 960, 960}));
    for (size_t k = 0; k < out.size(); ++k) ASSERT_NEAR(out[k], double(k) / 3 / 1000, 1e-5) << k;

    // 44.1 kHz gives 960 samples per 20 ms on average.
    LinearResampler cd(44100, 48000);
    size_t total = 0;
    std::vector<float> frame(882, 0.5f);
    for (int i = 0; i < 100; ++i)
        cd.process(
            frame, [](float v) { return v; }, [&total](float) { ++total; });
    EXPECT_NEAR(double(total), 96000, 2);
}

TEST(VoiceSeparator, ReportsTheHopsCompletedByEachFeed) {
    VoiceSeparator sep(48000);
    std::vector<float> silence(960, 0.0f);
    const auto two = sep.feed(silence);
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (Separation{0, 0, 0})); // silence in, silence out: no voice
    EXPECT_FALSE(two->isVoice());

    VoiceSeparator fresh(48000);
    EXPECT_EQ(fresh.feed(std::span<const float>(silence).first(400)), std::nullopt);
    EXPECT_TRUE(fresh.feed(std::span<const float>(silence).first(80)));
    EXPECT_EQ(fresh.feed({}), std::nullopt);
}

TEST(VoiceSeparator, ProbabilityLagsTheDenoiserByTwoHops) {
    const auto speech = loadSpeech();
    ASSERT_GT(speech.size(), 48000u);
    // The denoiser's own probabilities for the same hops.
    DenoiseState* st = rnnoise_create(nullptr);
    std::vector<float> in(480), out(480), probability;
    for (size_t i = 0; i + 480 <= speech.size(); i += 480) {
        for (size_t j = 0; j < 480; ++j) in[j] = speech[i + j] * 32768.0f;
        probability.push_back(rnnoise_process_frame(st, out.data(), in.data()));
    }
    rnnoise_destroy(st);

    VoiceSeparator sep(48000);
    const auto reports = separate(sep, speech, 960);
    ASSERT_EQ(reports.size(), speech.size() / 960);
    EXPECT_EQ(reports[0].probability, 0.0f); // the first two hops have nothing to report yet
    bool sawVoice = false;
    for (size_t r = 1; r < reports.size(); ++r) {
        // Report r holds hops 2r and 2r + 1, which carry the probabilities of hops 2r - 2 and 2r - 1.
        ASSERT_EQ(reports[r].probability, std::max(probability[2 * r - 2], probability[2 * r - 1])) << r;
        sawVoice = sawVoice || reports[r].probability > 0.9f;
    }
    EXPECT_TRUE(sawVoice);
}

TEST(VoiceSeparator, CleanSpeechIsMostlyVoiceAtAnyRate) {
    // With the rest taken against the input two hops back, clean speech leaves
    // little rest; one hop off and the rest would be as loud as the voice.
    const auto speech = loadSpeech();
    for (double rate : {48000.0, 44100.0, 16000.0}) {
        const auto input = rate == 48000 ? speech : resampled(speech, 48000, rate);
        VoiceSeparator sep(rate);
        const auto reports = separate(sep, input, static_cast<size_t>(rate / 50));
        double voice = 0, rest = 0;
        int voiced = 0, loud = 0;
        for (const Separation& s : reports) {
            if (s.voicePower < 1e-4f) continue; // the speaking frames
            ++loud;
            voice += s.voicePower;
            rest += s.restPower;
            voiced += s.isVoice();
        }
        ASSERT_GT(loud, 50) << rate;
        EXPECT_GT(voice / rest, 10) << rate;
        EXPECT_GT(double(voiced) / loud, 0.7) << rate;
    }
}

TEST(VoiceSeparator, NoiseIsRest) {
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 0.05f);
    std::vector<float> noise(48000 * 3);
    for (float& x : noise) x = g(rng);
    VoiceSeparator sep(48000);
    const auto reports = separate(sep, noise, 960);
    int voice = 0;
    for (size_t i = 10; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].restPower, reports[i].voicePower);
        voice += reports[i].isVoice();
    }
    EXPECT_LT(voice, 5);
}

TEST(VoiceSeparator, BadSamplesCountAsSilenceAndDoNotPoisonTheDenoiser) {
    auto speech = loadSpeech();
    speech.resize(48000 * 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (double rate : {48000.0, 44100.0}) {
        auto input = rate == 48000 ? speech : resampled(speech, 48000, rate);
        auto zeroed = input, corrupt = input;
        for (size_t i = 5000; i < 5300; ++i) {
            zeroed[i] = 0;
            corrupt[i] = i % 3 == 0 ? nan : i % 3 == 1 ? inf : -inf;
        }
        const size_t frame = static_cast<size_t>(rate / 50);
        VoiceSeparator a(rate), b(rate);
        EXPECT_EQ(separate(a, corrupt, frame), separate(b, zeroed, frame)) << rate;

        // An absurdly large but finite burst must not leave the denoiser broken.
        auto burst = input;
        for (size_t i = 5000; i < 5300; ++i) burst[i] = i % 2 ? 1e30f : -1e30f;
        VoiceSeparator c(rate);
        const auto reports = separate(c, burst, frame);
        for (const Separation& s : reports) {
            ASSERT_TRUE(std::isfinite(s.probability) && std::isfinite(s.voicePower) && std::isfinite(s.restPower));
        }
        EXPECT_TRUE(std::any_of(reports.end() - 20, reports.end(), [](const Separation& s) { return s.isVoice(); }));
    }
}

TEST(VoiceSeparator, ImpossibleRatesRunAsTheDenoiserRate) {
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        VoiceSeparator sep(rate);
        EXPECT_TRUE(sep.feed(std::vector<float>(960, 0.0f))) << rate;
    }
}

} // namespace
} // namespace talvane
