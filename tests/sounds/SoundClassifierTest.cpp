/*
 * Tests SoundClassifier against a scripted model installed as the system's built-in classifier.
 * The fixture installs the model before each test and clears it afterwards, so each test sees only
 * the windows it caused. The classifier collects fed samples into non-overlapping one-second
 * windows at its rate and passes each full window to the model. It carries leftover samples into
 * the next feed and keeps only some of the labels the model returns. Without a built-in
 * classifier, or for rates of zero, below zero, NaN or 1e300, make returns null.
 */
#include "sounds/SoundClassifier.hpp"

#include "platform/soundclassifier/SoundAnalysis.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvane {
namespace {

namespace sa = soundanalysis;

// Stands in for the system's classifier: answers every window with fixed
// confidences and remembers the windows it was asked about.
class ScriptedModel : public sa::SoundClassifierModel {
public:
    // Returned unchanged for every window.
    std::map<std::string, double> answer;
    std::vector<std::size_t> windowSizes;
    std::vector<float> firstSamples;

    // Logs each window's length and first sample so tests can check window size and where each
    // window starts.
    std::map<std::string, double> classify(const float* samples, std::size_t count, double) override {
        windowSizes.push_back(count);
        firstSamples.push_back(samples[0]);
        return answer;
    }
};

class SoundClassifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_shared<ScriptedModel>();
        // Only dog_bark at 0.9 and speech at 0.05 survive. Music at 0.04 is dropped, so the kept
        // confidence lies above 0.04 and no higher than 0.05.
        model->answer = {{"music", 0.04}, {"dog_bark", 0.9}, {"not_a_kind_label", 0.8}, {"speech", 0.05}};
        sa::ClassifySoundRequest::installBuiltIn(model);
    }
    // Clearing the model keeps it from leaking into tests that expect no classifier.
    void TearDown() override { sa::ClassifySoundRequest::installBuiltIn(nullptr); }

    std::shared_ptr<ScriptedModel> model;
};

TEST(SoundClassifierWithoutClassifier, CannotBeMadeOnThisSystem) {
    // Clears the model explicitly because this test runs outside the fixture.
    sa::ClassifySoundRequest::installBuiltIn(nullptr);
    std::string why;
    EXPECT_FALSE(sa::ClassifySoundRequest::make(sa::KnownClassifier::version1, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(SoundClassifier::make(48000), nullptr);
}

TEST_F(SoundClassifierTest, DeliversOneWindowPerSecondOfFrames) {
    auto classifier = SoundClassifier::make(48000);
    ASSERT_NE(classifier, nullptr);
    // At 48000 Hz, frames of 960 samples fill a one-second window every 50 calls.
    std::vector<float> frame(960, 0.25f);
    for (int call = 1; call <= 100; ++call) {
        // Windows start at calls 1 and 51, so the model's first samples must read 1 and 51.
        frame[0] = static_cast<float>(call); // marks where each second starts
        auto windows = classifier->feed(frame);
        if (call % 50 == 0) {
            ASSERT_EQ(windows.size(), 1u) << call;
            EXPECT_EQ(classifier->position(), 48000 * (call / 50));
        } else {
            ASSERT_TRUE(windows.empty()) << call;
        }
    }
    EXPECT_EQ(model->windowSizes, (std::vector<std::size_t>{48000, 48000}));
    EXPECT_EQ(model->firstSamples, (std::vector<float>{1, 51})); // windows do not overlap
}

TEST_F(SoundClassifierTest, KeepsOnlyTheKindsLabelsAtOrAboveTheKeptConfidence) {
    auto classifier = SoundClassifier::make(16000);
    ASSERT_NE(classifier, nullptr);
    auto windows = classifier->feed(std::vector<float>(16000, 0.1f));
    ASSERT_EQ(windows.size(), 1u);
    const SoundWindow& w = windows[0];
    EXPECT_EQ(w.confidences, (std::map<std::string, float>{{"dog_bark", 0.9f}, {"speech", 0.05f}}));
    EXPECT_FLOAT_EQ(w.confidence(SoundKind::dog), 0.9f);
    EXPECT_FALSE(w.overVoice);
}

TEST_F(SoundClassifierTest, ALongBlockAnalysesEveryFullSecondAndKeepsTheRest) {
    auto classifier = SoundClassifier::make(44100);
    ASSERT_NE(classifier, nullptr);
    // 110250 samples make two full windows of 44100 and leave 22050 over. Adding 22049 leaves one
    // short, and one more sample completes the third window at 132300.
    EXPECT_EQ(classifier->feed(std::vector<float>(110250, 0.1f)).size(), 2u); // 2.5 s
    EXPECT_EQ(classifier->position(), 88200);
    EXPECT_TRUE(classifier->feed(std::vector<float>(22049, 0.1f)).empty());
    EXPECT_EQ(classifier->feed(std::vector<float>(1, 0.1f)).size(), 1u);
    EXPECT_EQ(classifier->position(), 132300);
    // An empty feed yields no window and leaves the position unchanged.
    EXPECT_TRUE(classifier->feed({}).empty());
    EXPECT_EQ(classifier->position(), 132300);
}

TEST_F(SoundClassifierTest, AFractionalRateRoundsTheBufferAndTruncatesTheTimescale) {
    // At 22050.5, a window needs 22051 samples: 22050 is not enough, and one more completes it.
    auto classifier = SoundClassifier::make(22050.5);
    ASSERT_NE(classifier, nullptr);
    EXPECT_TRUE(classifier->feed(std::vector<float>(22050, 0.1f)).empty());
    EXPECT_EQ(classifier->feed(std::vector<float>(1, 0.1f)).size(), 1u);
    EXPECT_EQ(classifier->position(), 22051);
    EXPECT_EQ(model->windowSizes, (std::vector<std::size_t>{22051}));
}

TEST_F(SoundClassifierTest, RefusesRatesThatAreNoRates) {
    for (double rate : {0.0, -48000.0, std::nan(""), 1e300}) EXPECT_EQ(SoundClassifier::make(rate), nullptr) << rate;
}

} // namespace
} // namespace talvane
