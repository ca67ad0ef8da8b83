/*
 * Checks CheckSummary, which is fed one tick at a time with a verdict, meters, the set of judged
 * issues, the device, whether the background counts and an optional clock. From these it builds
 * per-issue tallies, medians of voice and room measures, and a result, verdict and message. Feed
 * holds those arguments with defaults (every issue judged, the fixture mic, background off, no
 * fresh-speech rule), so each test changes only what it needs. The tests cover fresh speech,
 * majority and recent windows, waiting times per issue, noise and SNR from medians, reverberation,
 * messages and a heap check over a two-hour call.
 */
#include "core/checks/CheckSummary.hpp"

#include "../diagnosis/DiagnosisFixtures.hpp"
#include "core/diagnosis/Hints.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// GCC ships no allocator_interface.h; the address sanitizer's runtime exports this counter all the same.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace talvane {
namespace {

using testing::mic;
using testing::speakingMeters;
using L = VerdictLevel;

Finding finding(Issue issue, VerdictLevel level) {
    // The hint is the issue name plus " hint.", so expected messages can be written out.
    return Finding(issue, level, std::string(name(issue)), std::string(name(issue)) + " hint.");
}

Verdict holding(std::vector<Finding> findings) { return Verdict::fromFindings(std::move(findings), L::good); }

std::set<Issue> everything() { return {allIssues.begin(), allIssues.end()}; }

// Bytes on the heap now: the sanitizer's allocator keeps its own count.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // mallinfo2().uordblks is glibc's count of bytes in blocks that are currently allocated.
    return mallinfo2().uordblks;
#endif
}

// Meters of a quiet room with nobody speaking.
Meters roomMeters() {
    // Only the floor and the pause noise are set, and no speech level, so no voice measure can be
    // taken.
    Meters m;
    m.floorDB = -70;
    m.pauseNoiseDB = -65;
    return m;
}

struct Feed {
    CheckSummary summary{false, false};
    std::set<Issue> judged = everything();
    DeviceFacts device = mic();
    bool background = false;

    // Leaving now out passes no clock, and then issues tally from their first judged tick without
    // waiting.
    void tick(const Verdict& v, const Meters& m, std::optional<double> now = std::nullopt) {
        summary.observe(v, m, &judged, &device, background, now);
    }
};

std::vector<Issue> issues(const std::vector<Finding>& findings) {
    std::vector<Issue> out;
    for (const auto& f : findings) out.push_back(f.issue);
    return out;
}

TEST(CheckSummary, FreshSpeechCountsOnlySpeechHeardAfterTheStart) {
    const struct {
        std::optional<int> windowsAtStart;
        double voice, sure;
        std::optional<int> windows;
        bool heard;
    } cases[] = {
        {std::nullopt, 11.4, 10.8, std::nullopt, false},
        {std::nullopt, 11.5, 10.7, std::nullopt, false},
        {std::nullopt, 11.5, 10.8, std::nullopt, true},
        {4, 11.5, 10.8, 4, false},
        {4, 11.5, 10.8, 5, true},
    };
    for (const auto& c : cases) {
        Feed f;
        f.summary = CheckSummary(false, true);
        Meters m = speakingMeters();
        m.totalVoiceSeconds = 10;
        m.totalSureSeconds = 10;
        m.totalSpeechWindows = c.windowsAtStart;
        // The first tick only sets the baseline, so nothing is heard yet.
        f.tick(holding({}), m);
        EXPECT_FALSE(f.summary.heardSpeech());
        m.totalVoiceSeconds = c.voice;
        m.totalSureSeconds = c.sure;
        m.totalSpeechWindows = c.windows;
        f.tick(holding({}), m);
        EXPECT_EQ(f.summary.heardSpeech(), c.heard) << c.voice << " " << c.sure;
    }
    // Without fresh speech the analyser's own totals decide at once.
    Feed f;
    f.tick(holding({}), speakingMeters());
    EXPECT_TRUE(f.summary.heardSpeech());
}

TEST(CheckSummary, BeforeFreshSpeechOnlyDeviceAndBackgroundIssuesAndMeasuresCount) {
    Feed f;
    f.summary = CheckSummary(false, true);
    f.background = true;
    // Before fresh speech only muted, an issue that does not need a voice, is tallied on each
    // tick, while tooQuiet is not. The voice measures (level, lows, highs, band) stay empty, while
    // the floor, steady noise, reverb and knock count fill.
    Meters m = speakingMeters(); // old speech: the totals never grow
    m.pauseNoiseDB = -60;
    m.voiceSpectrum = testing::spectrum(24000, {{0, -60}});
    m.tick.decays = {0.5};
    m.soundCounts = testing::counts({{SoundKind::knock, 2}});
    const Verdict v = holding({finding(Issue::tooQuiet, L::fair), finding(Issue::muted, L::poor)});
    // One decay per tick over takeDecays ticks collects exactly the number of decays that
    // reverbSeconds needs.
    for (int i = 0; i < CheckSummary::takeDecays; ++i) f.tick(v, m);
    EXPECT_FALSE(f.summary.heardSpeech());
    ASSERT_TRUE(f.summary.tally(Issue::muted));
    EXPECT_EQ(f.summary.tally(Issue::muted)->judged, CheckSummary::takeDecays);
    EXPECT_FALSE(f.summary.tally(Issue::tooQuiet));
    EXPECT_FALSE(f.summary.levelDB());
    EXPECT_FALSE(f.summary.lowsDB());
    EXPECT_FALSE(f.summary.highsDB());
    EXPECT_FALSE(f.summary.band());
    EXPECT_EQ(f.summary.floorDB(), -70.0f);
    EXPECT_EQ(f.summary.steadyNoiseDB(), -60.0f);
    EXPECT_EQ(f.summary.reverbSeconds(), 0.5);
    EXPECT_EQ(f.summary.knocks(), 2);
    EXPECT_EQ(issues(f.summary.findings()), std::vector<Issue>{Issue::muted});
    // The same ticks counted: the voice measures fill.
    Feed counted;
    // A default Feed has no fresh-speech rule, so a single tick already fills the level at -25 and
    // the lows at 0.
    counted.tick(v, m);
    EXPECT_EQ(counted.summary.levelDB(), -25.0f);
    EXPECT_EQ(counted.summary.lowsDB(), 0.0f);
    EXPECT_TRUE(counted.summary.tally(Issue::tooQuiet));
}

// Ticks with no finding are judged but not held. Three held ticks out of six are not most, so
// nothing is found. With a majority held, the level is poor when poor ticks are at least as many
// as fair ones: two against two gives poor, and three fair against one poor gives fair.
TEST(CheckSummary, AnIssueCountsWhenHeldInMostJudgedTicks) {
    const struct {
        std::vector<std::optional<L>> ticks;
        std::optional<L> level;
    } cases[] = {
        {{L::fair, L::fair, L::poor, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {{L::fair, L::poor, L::poor, L::poor, std::nullopt, std::nullopt}, L::poor},
        {{L::fair, L::fair, L::poor, L::poor, std::nullopt, std::nullopt}, L::poor},
        {{L::fair, L::fair, L::fair, L::poor, std::nullopt, std::nullopt}, L::fair},
    };
    for (const auto& c : cases) {
        Feed f;
        for (const auto& level : c.ticks)
            f.tick(level ? holding({finding(Issue::clipping, *level)}) : holding({}), speakingMeters());
        const auto found = f.summary.findings();
        if (!c.level) {
            EXPECT_TRUE(found.empty());
            EXPECT_EQ(f.summary.result(), CheckSummary::Result::good());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], finding(Issue::clipping, *c.level));
        // All ticks fall inside the recent window, so the recent findings match the whole-call
        // findings.
        EXPECT_EQ(f.summary.recentFindings(), found);
        EXPECT_EQ(f.summary.result(), CheckSummary::Result::issue(found[0]));
    }
}

// After 200 held ticks and then a full window of clear ticks, the whole call still lists echoey
// but the last window does not. heldFraction divides held ticks by all judged ticks, here 200 over
// 360.
TEST(CheckSummary, RecentFindingsLookAtTheLastJudgedTicksOnly) {
    Feed f;
    for (int i = 0; i < 200; ++i) f.tick(holding({finding(Issue::echoey, L::fair)}), speakingMeters());
    for (int i = 0; i < IssueTally::window; ++i) f.tick(holding({}), speakingMeters());
    EXPECT_EQ(issues(f.summary.findings()), std::vector<Issue>{Issue::echoey});
    EXPECT_TRUE(f.summary.recentFindings().empty());
    EXPECT_DOUBLE_EQ(f.summary.heldFraction(Issue::echoey), 200.0 / 360);
    EXPECT_EQ(f.summary.heldFraction(Issue::hum), 0);
}

TEST(CheckSummary, FindingsAreWorstFirstAndNeverTheCallMic) {
    Feed f;
    const Verdict v = holding({finding(Issue::callMic, L::poor), finding(Issue::typing, L::fair),
                               finding(Issue::hum, L::poor), finding(Issue::muffled, L::fair)});
    for (int i = 0; i < 3; ++i) f.tick(v, speakingMeters());
    // Poor hum comes first, then the fair findings muffled and typing. callMic is never tallied,
    // even at poor.
    EXPECT_EQ(issues(f.summary.findings()), (std::vector<Issue>{Issue::hum, Issue::muffled, Issue::typing}));
    EXPECT_EQ(issues(f.summary.recentFindings()), (std::vector<Issue>{Issue::hum, Issue::muffled, Issue::typing}));
    EXPECT_FALSE(f.summary.tally(Issue::callMic));
}

TEST(CheckSummary, NoisyIsDecidedFromTheMediansOnceTheBackgroundIsMeasured) {
    Meters loudRoom = roomMeters();
    loudRoom.floorDB = -30;
    {
        // Never measured: no floor, no noisy, whatever the verdicts held.
        Feed f;
        // Background is off, so the room is never measured and the noisy verdicts are ignored.
        for (int i = 0; i < 5; ++i) f.tick(holding({finding(Issue::noisy, L::poor)}), loudRoom);
        EXPECT_FALSE(f.summary.floorDB());
        EXPECT_FALSE(f.summary.tally(Issue::noisy));
        EXPECT_TRUE(f.summary.findings().empty());
    }
    {
        // A loud floor lists noisy though no verdict held it; no speech, so no ratio.
        Feed f;
        f.background = true;
        for (int i = 0; i < 5; ++i) f.tick(holding({}), loudRoom);
        // A floor of -30 lists noisy with no verdict behind it. With no speech there is no ratio,
        // so the hint gets nullopt.
        EXPECT_EQ(f.summary.findings(), std::vector<Finding>{Hints::noisy(std::nullopt)});
        EXPECT_TRUE(f.summary.recentFindings().empty());
    }
    {
        // Held throughout, but the medians say the room is quiet: only the recent window lists it.
        Feed f;
        f.background = true;
        Meters m = speakingMeters();
        m.pauseNoiseDB = -70;
        // The pause median of -70 says the room is quiet, so findings omit noisy, but recent
        // findings still go by the held verdicts.
        for (int i = 0; i < 5; ++i) f.tick(holding({finding(Issue::noisy, L::fair)}), m);
        EXPECT_TRUE(f.summary.findings().empty());
        EXPECT_EQ(issues(f.summary.recentFindings()), std::vector<Issue>{Issue::noisy});
    }
    {
        // With speech, the ratio of the medians grades it: -25 over -40 is about 14.9 dB.
        Feed f;
        f.background = true;
        Meters m = speakingMeters();
        m.pauseNoiseDB = -40;
        f.tick(holding({}), m);
        const auto snr = f.summary.snrDB();
        ASSERT_TRUE(snr);
        EXPECT_EQ(f.summary.findings(), std::vector<Finding>{Hints::noisy(snr)});
    }
}

// firstTallied ticks every 0.5 s up to 7 s and returns the first time a tally exists for the
// issue. Each issue waits its own time: muted 1 s, noAccess none, clipping 2, deadSignal 3,
// narrowband 4, typing and tooQuiet 5, and harsh 6. Narrowband is tallied at once on a 16 kHz
// device but waits on a rate of 0. Without a clock, nothing waits.
TEST(CheckSummary, IssuesWaitForTheirReferenceTime) {
    // Ticks every half second from 0; the user speaks from 1 s on.
    const auto firstTallied = [](Issue issue, double rate, bool clock) -> std::optional<double> {
        Feed f;
        f.device = mic(rate);
        const Verdict v = holding({finding(issue, L::fair)});
        for (int i = 0; i <= 14; ++i) {
            const double now = i * 0.5;
            f.tick(v, now >= 1 ? speakingMeters() : roomMeters(), clock ? std::optional(now) : std::nullopt);
            if (f.summary.tally(issue)) return now;
        }
        return std::nullopt;
    };
    const struct {
        Issue issue;
        double rate;
        bool clock;
        std::optional<double> first;
    } cases[] = {
        {Issue::muted, 48000, true, 1.0},      {Issue::noAccess, 48000, true, 0.0},
        {Issue::deadSignal, 48000, true, 3.0}, {Issue::typing, 48000, true, 5.0},
        {Issue::clipping, 48000, true, 2.0},   {Issue::tooQuiet, 48000, true, 5.0},
        {Issue::narrowband, 48000, true, 4.0}, {Issue::narrowband, 16000, true, 0.0},
        {Issue::narrowband, 0, true, 4.0},     {Issue::harsh, 48000, true, 6.0},
        {Issue::tooQuiet, 48000, false, 0.0},  {Issue::muted, 48000, false, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstTallied(c.issue, c.rate, c.clock), c.first) << name(c.issue) << " " << c.rate;

    // Without any device a narrowband issue waits like any voice issue.
    Feed f;
    const Verdict v = holding({finding(Issue::narrowband, L::poor)});
    // A null device makes narrowband wait, so no tally comes at time 0.
    f.summary.observe(v, speakingMeters(), &f.judged, nullptr, false, 0.0);
    EXPECT_FALSE(f.summary.tally(Issue::narrowband));
    // And an issue not judged in a tick is not tallied in it.
    f.judged.erase(Issue::narrowband);
    // At 10 s every wait has passed, yet narrowband is no longer in the judged set, so this tick
    // does not tally it.
    f.summary.observe(v, speakingMeters(), &f.judged, &f.device, false, 10.0);
    EXPECT_FALSE(f.summary.tally(Issue::narrowband));
}

TEST(CheckSummary, ReverberationNeedsTwentyDecays) {
    Feed f;
    Meters m = roomMeters();
    // The NaN decay is not counted, so takeDecays - 1 valid decays are one short and no reverb is
    // reported.
    m.tick.decays.assign(CheckSummary::takeDecays - 1, 0.6);
    m.tick.decays.push_back(std::nan(""));
    f.tick(holding({}), m);
    EXPECT_EQ(f.summary.reverbSeconds(), std::nullopt);
    m.tick.decays = {0.3};
    f.tick(holding({}), m);
    // Adding 0.3 reaches the count. The median 0.6 is snapped to the grid: 0.6 × 128 = 76.8 rounds
    // to 77, and 77/128 = 0.6015625.
    EXPECT_EQ(f.summary.reverbSeconds(), 0.6015625); // on the 1/128 s grid
}

TEST(CheckSummary, VoiceOverBackgroundFromTheMedians) {
    const struct {
        std::optional<float> level; // speech level, when the user speaks
        std::optional<float> pause;
        std::optional<float> metersSNR;
        bool background;
        std::optional<float> snr;
    } cases[] = {
        {-30, -40, 50, true, 9.5424f},      {-20, -60, 50, true, 39.9996f},       {-30, -30, 50, true, std::nullopt},
        {-30, -20, 50, true, std::nullopt}, {-30, std::nullopt, 33, true, 33.0f}, {-30, -40, 33, false, std::nullopt},
        {-20, -140, 50, true, 99.0f},       {std::nullopt, -40, 12, true, 12.0f},
    };
    for (const auto& c : cases) {
        Feed f;
        f.background = c.background;
        Meters m = c.level ? speakingMeters() : roomMeters();
        m.activeLevelDB = c.level;
        m.pauseNoiseDB = c.pause;
        m.snrDB = c.metersSNR;
        f.tick(holding({}), m);
        if (c.snr)
            EXPECT_NEAR(f.summary.snrDB().value_or(-1), *c.snr, 1e-3) << c.level.value_or(0);
        else
            EXPECT_EQ(f.summary.snrDB(), std::nullopt) << c.level.value_or(0) << " " << c.pause.value_or(0);
    }
}

TEST(CheckSummary, ResultVerdictAndMessage) {
    const Finding muted = finding(Issue::muted, L::poor);
    const struct {
        const char* what;
        bool silent;
        bool speech;
        std::optional<Finding> held;
        CheckSummary::Result result;
        L level;
        // Each row gives the first constructor argument (silent), whether the user speaks, and a
        // held finding, followed by the expected result, verdict level and message for "Desk Mic".
        std::string message;
    } cases[] = {
        {"silent, heard something", true, false, std::nullopt, CheckSummary::Result::good(), L::good,
         "Desk Mic works and isn't muted."},
        {"silent, an issue", true, false, muted, CheckSummary::Result::issue(muted), L::poor, muted.hint},
        {"no speech", false, false, std::nullopt, CheckSummary::Result::noSpeech(), L::speakToTest,
         "We didn't hear any speech. Speak closer to Desk Mic and try again."},
        {"an issue without speech", false, false, muted, CheckSummary::Result::issue(muted), L::poor,
         muted.hint + " We didn't hear you speak, so your voice wasn't checked."},
        {"an issue with speech", false, true, muted, CheckSummary::Result::issue(muted), L::poor, muted.hint},
        {"good", false, true, std::nullopt, CheckSummary::Result::good(), L::good, "Good enough for any call."},
    };
    for (const auto& c : cases) {
        Feed f;
        f.summary = CheckSummary(c.silent, false);
        f.tick(c.held ? holding({*c.held}) : holding({}), c.speech ? speakingMeters() : roomMeters());
        EXPECT_EQ(f.summary.result(), c.result) << c.what;
        EXPECT_EQ(f.summary.verdict(std::nullopt).level, c.level) << c.what;
        EXPECT_EQ(f.summary.message("Desk Mic"), c.message) << c.what;
    }
    // With no ticks at all, a silent summary reports no speech and says nothing came from the
    // device.
    CheckSummary silent(true, false);
    EXPECT_EQ(silent.result(), CheckSummary::Result::noSpeech());
    EXPECT_EQ(silent.message("Desk Mic"), "Nothing came from Desk Mic. Try again after the call.");
    // A stopping finding stands alone in the verdict.
    Feed f;
    for (int i = 0; i < 3; ++i) f.tick(holding({finding(Issue::hum, L::fair)}), speakingMeters());
    const Finding stop = finding(Issue::deadSignal, L::poor);
    // Passed a stopping finding, verdict holds only that finding, while with nullopt its top comes
    // from the tallied hum.
    EXPECT_EQ(f.summary.verdict(stop), Verdict::fromFindings({stop}, L::good));
    EXPECT_EQ(f.summary.verdict(std::nullopt).top->issue, Issue::hum);
}

TEST(CheckSummary, WorksOutTheJudgedIssuesWhenNotGiven) {
    CheckSummary s(false, false);
    Meters m = speakingMeters();
    const DeviceFacts device = mic();
    // Without a judged set the tooQuiet judge runs on the meters: -25 dB is judged (and absent).
    s.observe(holding({}), m, nullptr, &device, false, std::nullopt);
    ASSERT_TRUE(s.tally(Issue::tooQuiet));
    EXPECT_EQ(s.tally(Issue::tooQuiet)->judged, 1);
    // Nobody speaking: tooQuiet cannot be judged, muted can.
    s.observe(holding({}), roomMeters(), nullptr, nullptr, false, std::nullopt);
    // With nobody speaking, tooQuiet cannot be judged and stays at one judged tick, while muted is
    // judged again and reaches two.
    EXPECT_EQ(s.tally(Issue::tooQuiet)->judged, 1);
    EXPECT_EQ(s.tally(Issue::muted)->judged, 2);
}

// 144000 ticks at 0.05 s make 7200 s, two hours. The first 1000 ticks let the tallies and windows
// reach their working size before the heap is measured, and the heap must then stay the same to
// the byte.
TEST(CheckSummary, MemoryStaysConstantOverATwoHourCall) {
    Feed f;
    f.background = true;
    Meters speaking = speakingMeters();
    speaking.pauseNoiseDB = -60;
    speaking.voiceSpectrum = testing::spectrum(24000, {{0, -60}, {4000, -70}});
    speaking.tick.decays = {0.4, 0.5};
    speaking.soundCounts = testing::counts({{SoundKind::knock, 1}});
    const Meters room = roomMeters();
    const std::vector<Verdict> verdicts = {
        holding({finding(Issue::clipping, L::poor), finding(Issue::hum, L::fair)}),
        holding({finding(Issue::clipping, L::fair), finding(Issue::noisy, L::fair)}),
        holding({}),
    };
    const auto tick = [&](int i) {
        // The three verdicts repeat in turn, and every seventh tick, i a multiple of 7, is a room
        // tick with nobody speaking.
        f.tick(verdicts[static_cast<std::size_t>(i % 3)], i % 7 ? speaking : room, i * 0.05);
    };
    int i = 0;
    for (; i < 1000; ++i) tick(i);
    const std::size_t before = heapInUse();
    for (; i < 144000; ++i) tick(i);
    EXPECT_EQ(heapInUse(), before);
    EXPECT_GT(f.summary.tally(Issue::clipping)->judged, 143900);
    // The recent list holds exactly one window however many ticks were judged, which keeps the
    // memory bounded.
    EXPECT_EQ(f.summary.tally(Issue::clipping)->recent.size(), IssueTally::window);
}

} // namespace
} // namespace talvane
