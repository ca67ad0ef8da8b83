/*
 * Checks how classifier labels map to sound kinds. A window keeps every label's confidence and
 * reduces each kind to the largest confidence among its labels. A kind is heard at its threshold,
 * and counting gives the same result over a vector or a ring. The kind rules must agree with the
 * derived lists and with the label set.
 */
#include "core/measurement/SoundWindow.hpp"

#include "core/measurement/Ring.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace talvane {
namespace {

// Builds a window from label confidences and sets whether it lay over voice, which the music count
// depends on.
SoundWindow window(std::map<std::string, float> c, bool overVoice) {
    SoundWindow w(std::move(c));
    w.overVoice = overVoice;
    return w;
}

TEST(SoundWindow, ReducesLabelsToKindsByTheirLargestConfidence) {
    const SoundWindow w({{"dog_bark", 0.7f}, {"dog", 0.4f}, {"music", 0.3f}, {"not_a_label", 0.9f}});
    for (SoundKind kind : SoundKinds::allCases) {
        // For dog, dog_bark at 0.7 beats dog at 0.4. Kinds with no label present read 0.
        const float expected = kind == SoundKind::dog ? 0.7f : kind == SoundKind::music ? 0.3f : 0.0f;
        EXPECT_FLOAT_EQ(w.confidence(kind), expected) << name(kind);
    }
    EXPECT_TRUE(w.heard(SoundKind::dog));
    EXPECT_FALSE(w.heard(SoundKind::music)); // below 0.6
    EXPECT_FALSE(w.overVoice);
    EXPECT_EQ(w.confidences.count("not_a_label"), 1u); // kept, but belongs to no kind
}

TEST(SoundWindow, HeardIncludesTheThreshold) {
    struct Case {
        const char* label;
        float confidence;
        SoundKind kind;
        bool heard;
    };
    const Case cases[] = {
        {"chatter", 0.2f, SoundKind::voices, true},    {"chatter", 0.19f, SoundKind::voices, false},
        {"music", 0.6f, SoundKind::music, true},       {"music", 0.59f, SoundKind::music, false},
        {"typewriter", 0.5f, SoundKind::typing, true}, {"yell", 0.49f, SoundKind::speech, false},
    };
    // Thresholds are inclusive: each kind's case at its threshold is heard and one just below is
    // not, while speech is only shown failing at 0.49.
    for (const Case& c : cases)
        EXPECT_EQ(SoundWindow({{c.label, c.confidence}}).heard(c.kind), c.heard) << c.label << " " << c.confidence;
}

TEST(SoundWindow, CountsHeardWindowsAndMusicNeedsAPause) {
    std::vector<SoundWindow> music(4, window({{"music", 0.8f}}, true));
    // All four windows are over voice, so music counts nothing. One window with a pause makes
    // every heard window count, giving 4, not 1.
    EXPECT_EQ(SoundWindow::count(SoundKind::music, music), 0);
    music[2].overVoice = false;
    EXPECT_EQ(SoundWindow::count(SoundKind::music, music), 4);

    const std::vector<SoundWindow> chatter(3, window({{"chatter", 0.3f}}, true));
    EXPECT_EQ(SoundWindow::count(SoundKind::voices, chatter), 3);

    // The analyzer counts over its ring; the result is the same.
    Ring<SoundWindow> ring(10);
    // Capacity 10 holds all seven windows, so nothing is evicted and the counts match the vector
    // counts.
    ring.append(music);
    ring.append(chatter);
    const auto counts = SoundWindow::counts(ring);
    EXPECT_EQ(counts.at(SoundKind::music), 4);
    EXPECT_EQ(counts.at(SoundKind::voices), 3);
    EXPECT_EQ(counts.at(SoundKind::dog), 0);

    // An empty input still yields an entry for every kind.
    const auto none = SoundWindow::counts(std::vector<SoundWindow>{});
    EXPECT_EQ(none.size(), SoundKinds::count);
    for (const auto& [kind, n] : none) EXPECT_EQ(n, 0) << name(kind);
}

TEST(SoundKind, NamesRoundTripExactly) {
    for (SoundKind kind : SoundKinds::allCases) EXPECT_EQ(fromName<SoundKind>(name(kind)), kind);
    EXPECT_EQ(fromName<SoundKind>("typing"), SoundKind::typing);
    EXPECT_EQ(fromName<SoundKind>("Typing"), std::nullopt);
    EXPECT_EQ(fromName<SoundKind>(""), std::nullopt);
}

TEST(SoundKind, RulesAndDerivedListsAgree) {
    std::vector<SoundKind> withWords, filling;
    std::set<std::string> labels;
    size_t labelCount = 0;
    for (SoundKind kind : SoundKinds::allCases) {
        const SoundRule& r = SoundKinds::rule(kind);
        if (r.words) withWords.push_back(kind);
        if (r.fillsPauses) filling.push_back(kind);
        labels.insert(r.labels.begin(), r.labels.end());
        labelCount += r.labels.size();
    }
    // Kinds with words, in rule order, must match distractions exactly, and kinds that fill pauses
    // must match fillingPauses.
    EXPECT_EQ(withWords, std::vector<SoundKind>(SoundKinds::distractions.begin(), SoundKinds::distractions.end()));
    EXPECT_EQ(filling, std::vector<SoundKind>(SoundKinds::fillingPauses.begin(), SoundKinds::fillingPauses.end()));
    EXPECT_EQ(labelCount, 40u);
    EXPECT_EQ(labels.size(), 40u); // no label belongs to two kinds
    // labels() must return all 40 labels in sorted order, as the set holds them.
    EXPECT_EQ(SoundWindow::labels(), std::vector<std::string>(labels.begin(), labels.end()));

    EXPECT_EQ(SoundKinds::rule(SoundKind::music).windows, 4);
    EXPECT_EQ(SoundKinds::rule(SoundKind::speech).windows, 1);
    EXPECT_EQ(SoundKinds::rule(SoundKind::voices).words->title, "People are talking nearby");
    EXPECT_EQ(SoundKinds::rule(SoundKind::music).words->action, "Turn the music or TV down.");
}

} // namespace
} // namespace talvane
