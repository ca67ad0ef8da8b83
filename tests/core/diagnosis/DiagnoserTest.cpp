/*
 * Tests how Diagnoser turns a stream of meter and context snapshots, each with a time in seconds,
 * into shown verdicts. Each issue follows a track through clear, pending, raised and clearing,
 * with its own raise and clear delays. Ticks on which an issue cannot be judged neither start nor
 * end a run. The tests compare the shown verdict with the raised set, the holding verdict (which
 * follows the current meters at once), the judged set and the static judged function. The helpers
 * here start from speakingMeters and change one or two fields.
 */
#include "core/diagnosis/Diagnoser.hpp"

#include "DiagnosisFixtures.hpp"
#include "core/diagnosis/Detectors.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace talvane;
using namespace talvane::testing;

namespace {

// Keeps the findings' issues in their given order, so tests can compare both which issues appear
// and in what order.
std::vector<Issue> issuesOf(const std::vector<Finding>& findings) {
    std::vector<Issue> out;
    for (const auto& f : findings) out.push_back(f.issue);
    return out;
}

// Speaking meters with six clipped frames over one second; the first test's table shows these two
// values make clipping present.
Meters clipped() {
    Meters m = speakingMeters();
    m.clipFrames = 6;
    m.clipSpanSeconds = 1;
    return m;
}

// The default of -42 dB grades tooQuiet as fair; HintsTest puts the poor boundary just below -48,
// so quietVoice(-50) is poor.
Meters quietVoice(float active = -42) {
    Meters m = speakingMeters();
    m.activeLevelDB = active;
    return m;
}

// The recent speech fields and the active level are left unset, so the voice issues cannot be
// judged, while the totals show speech was heard earlier.
Meters silence() {
    Meters m; // nobody speaks; a quiet room
    m.floorDB = -70;
    m.totalVoiceSeconds = 3;
    m.totalSureSeconds = 2;
    return m;
}

using State = Diagnoser::Track::State;

// Someone speaking clearly into a good microphone in a quiet room: every issue
// can be judged, and every one is absent.
Meters clean() {
    Meters m = speakingMeters();
    // A voice that falls off above 2 kHz and still reaches past 10 kHz.
    m.voiceSpectrum = spectrum(24000, {{0, -30}, {2000, -36}, {4000, -45}});
    m.sibilanceDB = -3;
    m.reverbSeconds = 0.3;
    // A flat -80 dB hum spectrum with no lines, so hum is judged and absent.
    m.humSpectrum = spectrum(1000, {{0, -80}});
    // Every sound kind with a count of zero, so the classifier issues are judged absent rather
    // than left unjudged.
    m.soundCounts = counts({});
    return m;
}

// Zeroes only the recent speech fields, so judged() on the result shows which issues can still be
// judged once the user stops speaking.
Meters silenced(Meters m) {
    m.recentVoiceSeconds = 0;
    m.recentSureSeconds = 0;
    m.recentSpeechWindows = 0;
    return m;
}

} // namespace

TEST(Diagnoser, EveryIssueWaitsItsOwnDelaysAndOnlyTheVoiceIssuesWaitForSpeech) {
    const Context quietRoom = contextFor(mic());
    {
        Diagnoser d;
        // On the first tick nothing is raised yet and every issue is judged absent, so the verdict
        // is good with no top finding.
        EXPECT_EQ(d.update(clean(), quietRoom, 0), (Verdict{VerdictLevel::good, std::nullopt, {}}));
        EXPECT_EQ(d.judged().size(), allIssues.size()) << "the clean fixture must leave nothing unjudged";
    }

    using Change = std::function<void(Meters&, Context&)>;
    // 2048 bins with a bin width of 3 at power 1e-8; bins 17, 33 and 50 (51, 99 and 150 Hz) are
    // set to 1e-5, 30 dB above the rest.
    SpectrumView humLines{std::vector<float>(2048, 1e-8f), 3};
    for (int k : {17, 33, 50}) humLines.bins[static_cast<std::size_t>(k)] = 1e-5f;
    // Each issue made present on top of the clean fixture; raise and clear in
    // seconds; whether it is still judged once the user stops speaking.
    const struct {
        Issue issue;
        Change present;
        // Seconds from the first present tick until the issue must be raised.
        double raise;
        // Seconds an absent issue stays shown; nullopt marks a device fact whose clearing is not
        // checked.
        std::optional<double> clear;
        bool judgedInSilence;
    } cases[] = {
        {Issue::noAccess, [](Meters&, Context& c) { c.hasAccess = false; }, 0, 0, true},
        {Issue::cutOut,
         [](Meters&, Context& c) {
             // A vanished device with no app or replacement mic recorded.
             c.cutOut = CutOut{mic(), CutOut::Reason::vanished, std::nullopt, std::nullopt};
         },
         0, 1, true},
        {Issue::muted, [](Meters&, Context& c) { c.device.muted = true; }, 1, 1, true},
        {Issue::deadSignal, [](Meters& m, Context&) { m.zeroSeconds = 1; }, 3, 1, true},
        {Issue::clipping,
         [](Meters& m, Context&) {
             m.clipFrames = 6;
             m.clipSpanSeconds = 1;
         },
         1, 6, false},
        {Issue::narrowband,
         [](Meters& m, Context&) {
             // Full level up to 8 kHz, then 30 dB down.
             m.voiceSpectrum = spectrum(24000, {{0, -30}, {8000, -60}});
         },
         3, 8, false},
        // A band-limited device is narrowband by itself: at once, and whether or not anyone speaks.
        {Issue::narrowband, [](Meters&, Context& c) { c.device = mic(16000); }, 0, std::nullopt, true},
        {Issue::tooQuiet, [](Meters& m, Context&) { m.activeLevelDB = -42; }, 4, 6, false},
        {Issue::tooLoud, [](Meters& m, Context&) { m.activeLevelDB = -10; }, 4, 6, false},
        {Issue::muffled,
         [](Meters& m, Context&) {
             // Falls 12 dB from 2 kHz where the clean voice falls 6, with no further step at 4
             // kHz, and sibilance lowered from -3 to -6.
             m.voiceSpectrum = spectrum(24000, {{0, -30}, {2000, -42}});
             m.sibilanceDB = -6;
         },
         5, 8, false},
        {Issue::echoey, [](Meters& m, Context&) { m.reverbSeconds = 0.5; }, 5, 8, false},
        {Issue::boomy,
         [](Meters& m, Context&) {
             // The clean shape plus a band 14 dB louder between 80 and 250 Hz.
             m.voiceSpectrum = spectrum(24000, {{0, -30}, {80, -16}, {250, -30}, {2000, -36}, {4000, -45}});
         },
         5, 8, false},
        {Issue::typing,
         [](Meters& m, Context&) {
             m.soundCounts = counts({{SoundKind::typing, 3}});
         },
         5, 8, true},
        {Issue::distraction,
         [](Meters& m, Context&) {
             // Four voice sounds; the distraction test shows two are not enough.
             m.soundCounts = counts({{SoundKind::voices, 4}});
         },
         5, 8, true},
        {Issue::noisy, [](Meters& m, Context&) { m.floorDB = -30; }, 5, 8, true},
        {Issue::hum, [&](Meters& m, Context&) { m.humSpectrum = humLines; }, 5, 8, true},
        {Issue::harsh,
         [](Meters& m, Context&) {
             // Highs at -35 dB from 4 kHz, 10 dB above the clean fixture's -45.
             m.voiceSpectrum = spectrum(24000, {{0, -30}, {4000, -35}});
         },
         5, 8, false},
        {Issue::callMic,
         [](Meters&, Context& c) {
             c.callMic = CallMicMismatch{"A", "B", mic()};
         },
         0, 0, true},
    };
    for (const auto& c : cases) {
        // Both narrowband cases share the issue name, so the device-fact case gets a suffix in
        // failure output.
        SCOPED_TRACE(std::string(name(c.issue)) + (c.clear ? "" : " (device fact)"));
        Meters meters = clean();
        Context context = quietRoom;
        c.present(meters, context);
        // If the change did not make the detector fire, the timing checks below would test
        // nothing.
        ASSERT_EQ(Detectors::condition(c.issue, meters, context), true) << "the fixture must show the issue";

        // Ticks every 0.25 s (exact in binary) from 10 s while the issue is present.
        Diagnoser d;
        // Starting at 10 s rather than 0 shows that delays count from the first present tick, not
        // from time zero.
        double now = 10;
        for (;; now += 0.25) {
            const Verdict v = d.update(meters, context, now);
            const auto raised = d.raised();
            const bool up = std::find(raised.begin(), raised.end(), c.issue) != raised.end();
            const auto shown = issuesOf(v.findings());
            const bool inVerdict = std::find(shown.begin(), shown.end(), c.issue) != shown.end();
            // Raised exactly once the run has lasted its raise delay: tooQuiet, with 4 s, is still
            // pending at 13.75 and raised at 14.
            EXPECT_EQ(up, now - 10 >= c.raise) << "at " << now;
            // The shown verdict lists exactly the raised issues and nothing pending.
            EXPECT_EQ(inVerdict, up) << "at " << now;
            const auto held = issuesOf(d.holding().findings());
            // Holding judges the current meters at once, so the issue is held from the first tick,
            // before it is raised.
            EXPECT_NE(std::find(held.begin(), held.end(), c.issue), held.end()) << "at " << now;
            // Stops at the raise, or after 10 s so that a case that never raises cannot loop
            // forever.
            if (up || now > 20) break;
        }

        EXPECT_EQ(Diagnoser::judged(silenced(meters), context).contains(c.issue), c.judgedInSilence);

        if (!c.clear) continue;
        // Gone from the next tick on: it stays shown until it has been absent for its clear delay.
        const double gone = now + 0.25;
        for (now = gone;; now += 0.25) {
            const Verdict v = d.update(clean(), quietRoom, now);
            const auto shown = issuesOf(v.findings());
            const bool inVerdict = std::find(shown.begin(), shown.end(), c.issue) != shown.end();
            // Shown while fewer than clear seconds have passed: with 6 s it is shown up to gone +
            // 5.75 and gone at gone + 6, and a 0 s delay hides it on the first absent tick.
            EXPECT_EQ(inVerdict, now - gone < *c.clear) << "at " << now;
            // Stops once hidden, or after 20 s.
            if (!inVerdict || now > gone + 20) break;
        }
    }
}

TEST(Diagnoser, ClippingRunIsBrokenByOneAbsentTick) {
    Diagnoser d;
    const Context context = contextFor(mic());
    // Realistic 50 ms ticks from 10.00 s.
    const auto at = [](int k) { return 10.0 + 0.05 * k; };
    // Ten present ticks, 10.00 to 10.45, stay under the 1 s raise delay, so the run is pending
    // from its first tick.
    for (int k = 0; k < 10; ++k) d.update(clipped(), context, at(k));
    EXPECT_EQ(d.track(Issue::clipping), Diagnoser::Track::pending(10.0));
    d.update(speakingMeters(), context, at(10)); // 10.50: judged absent
    // Clipping is judged on these meters, so one absent tick ends the run instead of pausing it.
    EXPECT_EQ(d.track(Issue::clipping).state, State::clear);
    for (int k = 11; k < 40; ++k) {
        d.update(clipped(), context, at(k));
        // The new run starts at 10.55, not 10.0, so raising waits a full second from there, until
        // about 11.55 s.
        EXPECT_EQ(d.track(Issue::clipping).state, at(k) - at(11) >= 1 ? State::raised : State::pending) << at(k);
    }
}

TEST(Diagnoser, CannotJudgeNeitherStartsNorStopsARun) {
    const Context context = contextFor(mic());
    Diagnoser d;
    // Nothing judged never starts a run.
    d.update(silence(), context, 0);
    // tooQuiet cannot be judged without recent speech, so the track stays clear.
    EXPECT_EQ(d.track(Issue::tooQuiet), Diagnoser::Track::clear());
    // A pending run survives a pause and is raised on the first judged tick after its delay.
    d.update(quietVoice(), context, 1);
    d.update(silence(), context, 2);
    d.update(silence(), context, 4.5);
    // The pending start stays at 1 s; the silent ticks did not reset it.
    EXPECT_EQ(d.track(Issue::tooQuiet), Diagnoser::Track::pending(1));
    d.update(quietVoice(), context, 5);
    // At 5 the run has lasted 4 s counting the silence, tooQuiet's raise delay, so this first
    // judged tick raises it.
    EXPECT_EQ(d.track(Issue::tooQuiet).state, State::raised);

    // A raised issue stays raised and shown while the user is silent, but is no longer held.
    for (double t = 5.5; t < 60; t += 0.5) {
        const Verdict v = d.update(silence(), context, t);
        ASSERT_TRUE(v.top);
        EXPECT_EQ(v.top->issue, Issue::tooQuiet);
        EXPECT_EQ(v.top->title, "You're quiet");
        // Holding lists only judged issues, and tooQuiet is not judged in silence.
        EXPECT_FALSE(d.holding().top);
        EXPECT_FALSE(d.judged().count(Issue::tooQuiet));
    }
    // Clearing keeps its start across a pause and clears on the first judged absent tick past the delay.
    d.update(speakingMeters(), context, 60);
    // Judged absent at 60 (active level -25 dB), so clearing starts there.
    EXPECT_EQ(d.track(Issue::tooQuiet), Diagnoser::Track::clearing(60));
    d.update(silence(), context, 61);
    d.update(silence(), context, 67);
    // 67 is 7 s past the start, beyond the 6 s clear delay, but unjudged ticks cannot finish the
    // clearing.
    EXPECT_EQ(d.track(Issue::tooQuiet), Diagnoser::Track::clearing(60));
    d.update(speakingMeters(), context, 67);
    EXPECT_EQ(d.track(Issue::tooQuiet), Diagnoser::Track::clear());
}

TEST(Diagnoser, ClearsExactlyAfterTheClearDelay) {
    Context context = contextFor(mic());
    context.device.muted = true;
    Diagnoser d;
    // Empty meters: muted is judged from the context alone.
    d.update(Meters(), context, 10);
    d.update(Meters(), context, 11);
    // Raised at 11, one second after the first present tick, muted's raise delay.
    ASSERT_EQ(d.track(Issue::muted).state, State::raised);
    context.device.muted = false;
    for (double t = 20; t <= 21.5; t += 0.25) {
        const Verdict v = d.update(Meters(), context, t);
        const bool stillShown = v.top && v.top->issue == Issue::muted;
        EXPECT_EQ(stillShown, t < 21) << t;
        // Once muted has cleared nothing is shown, and with no speech heard the level is
        // speakToTest rather than good.
        EXPECT_EQ(v.level, t < 21 ? VerdictLevel::poor : VerdictLevel::speakToTest) << t;
    }
    // A present tick while clearing raises it again at once.
    Diagnoser again;
    context.device.muted = true;
    again.update(Meters(), context, 0);
    again.update(Meters(), context, 1);
    context.device.muted = false;
    // Absent at 2: clearing starts.
    again.update(Meters(), context, 2);
    context.device.muted = true;
    again.update(Meters(), context, 2.5);
    EXPECT_EQ(again.track(Issue::muted).state, State::raised);
}

TEST(Diagnoser, GradeChangeWaitsForTheRaiseDelay) {
    const Context context = contextFor(mic());
    Diagnoser d;
    // Ticks from 0 to 4: raised at 4 with the fair grade of -42 dB.
    for (double t = 0; t <= 4; t += 0.5) d.update(quietVoice(-42), context, t);
    ASSERT_EQ(d.track(Issue::tooQuiet).state, State::raised);

    // Very quiet from 10 s: stays fair until the poor grade has lasted 4 s.
    for (double t = 10; t <= 14.5; t += 0.5) {
        const Verdict v = d.update(quietVoice(-50), context, t);
        // The shown grade turns poor only after -50 dB has lasted 4 s, the raise delay: 10 + 4 =
        // 14.
        EXPECT_EQ(v.top->level, t >= 14 ? VerdictLevel::poor : VerdictLevel::fair) << t;
        EXPECT_EQ(d.holding().top->level, VerdictLevel::poor) << "holding follows the meters at once";
    }
    // Back to fair for 2 s only, then poor again: the poor grade is dropped then restarted.
    for (double t = 20; t <= 24; t += 0.5) d.update(quietVoice(-42), context, t);
    // After 4.5 s of fair meters the shown grade is fair again.
    EXPECT_EQ(d.update(quietVoice(-42), context, 24.5).top->level, VerdictLevel::fair);
    // Poor again from 30; by 32 the change has waited 2 s.
    d.update(quietVoice(-50), context, 30);
    d.update(quietVoice(-50), context, 32);
    d.update(quietVoice(-42), context, 32.5); // flips back: cancels the change
    EXPECT_EQ(d.update(quietVoice(-50), context, 34).top->level, VerdictLevel::fair) << "wait restarted at 34";
    EXPECT_EQ(d.update(quietVoice(-50), context, 37.5).top->level, VerdictLevel::fair);
    // 38 is 4 s after 34, so poor is finally shown.
    EXPECT_EQ(d.update(quietVoice(-50), context, 38).top->level, VerdictLevel::poor);
}

TEST(Diagnoser, WithoutAccessOnlyNoAccessIsShown) {
    Context context = contextFor(mic());
    context.device.muted = true;
    Diagnoser d;
    d.update(Meters(), context, 0);
    d.update(Meters(), context, 1);
    ASSERT_EQ(d.track(Issue::muted).state, State::raised);

    context.hasAccess = false;
    // Losing access makes noAccess present with no raise delay.
    Verdict v = d.update(Meters(), context, 2);
    EXPECT_EQ(v.level, VerdictLevel::poor);
    EXPECT_EQ(v.top->issue, Issue::noAccess);
    EXPECT_EQ(v.top->title, "No microphone access");
    EXPECT_EQ(issuesOf(v.also), std::vector<Issue>{Issue::muted}) << "muted is clearing, still shown";
    // Without access all 17 issues of the first test's table are judged, against five for the same
    // empty meters with access, so raised issues are judged absent and clear.
    EXPECT_EQ(d.judged().size(), 17u);
    EXPECT_EQ(Diagnoser::judged(Meters(), context).size(), 17u);
    // Holding shows only noAccess, since muted is now judged absent.
    EXPECT_EQ(issuesOf(d.holding().findings()), std::vector<Issue>{Issue::noAccess});
    v = d.update(Meters(), context, 3);
    // One second on, muted's 1 s clear delay has run out.
    EXPECT_TRUE(v.also.empty());

    context.hasAccess = true;
    context.device.muted = false;
    v = d.update(Meters(), context, 4);
    EXPECT_FALSE(v.top);
    // noAccess has a clear delay of 0, so it clears on its first absent tick.
    EXPECT_EQ(d.track(Issue::noAccess), Diagnoser::Track::clear());
}

TEST(Diagnoser, TopIsWorstAndAlsoKeepsPriorityOrder) {
    // Raised fair hum and poor tooQuiet: top tooQuiet, also [hum].
    Meters m = quietVoice(-50);
    SpectrumView hum{std::vector<float>(2048, 1e-8f), 3};
    for (int k : {17, 33, 50}) hum.bins[k] = 1e-5f;
    m.humSpectrum = hum;
    Diagnoser d;
    Verdict v;
    // By 6 s both are raised: tooQuiet after 4 s, hum after 5.
    for (double t = 0; t <= 6; t += 0.5) v = d.update(m, contextFor(mic()), t);
    EXPECT_EQ(v.level, VerdictLevel::poor);
    EXPECT_EQ(v.top->issue, Issue::tooQuiet);
    EXPECT_EQ(issuesOf(v.also), std::vector<Issue>{Issue::hum});

    // Fair typing and fair callMic: top typing; also keeps priority order even
    // below a worse finding (unlike Verdict::fromFindings).
    Context context = contextFor(mic());
    context.callMic = CallMicMismatch{"CallApp", "Laptop Mic", mic()};
    context.device.muted = true;
    // Muted context, clipped meters and typing counts: callMic is raised at once, muted and
    // clipping after 1 s, typing after 5.
    Meters typing = clipped();
    typing.soundCounts = counts({{SoundKind::typing, 3}});
    Diagnoser e;
    for (double t = 0; t <= 6; t += 0.5) v = e.update(typing, context, t);
    EXPECT_EQ(v.top->issue, Issue::muted);
    // Muted takes the top; the rest follow issue order, so the poor clipping leads and the fair
    // typing precedes the fair callMic.
    EXPECT_EQ(issuesOf(v.also), (std::vector<Issue>{Issue::clipping, Issue::typing, Issue::callMic}));
    // The same findings passed through Verdict::fromFindings give the same also list here.
    EXPECT_EQ(issuesOf(Verdict::fromFindings(v.findings(), VerdictLevel::good).also),
              (std::vector<Issue>{Issue::clipping, Issue::typing, Issue::callMic}));
    context.device.muted = false;
    Diagnoser f;
    Meters quietTyping = typing;
    // Unmuted and without clipped frames, only the two fair issues remain; typing comes first in
    // issue order and takes the top.
    quietTyping.clipFrames = 0;
    for (double t = 0; t <= 6; t += 0.5) v = f.update(quietTyping, context, t);
    EXPECT_EQ(v.top->issue, Issue::typing);
    EXPECT_EQ(issuesOf(v.also), std::vector<Issue>{Issue::callMic});
}

TEST(Diagnoser, QuietVerdictDependsOnSpeechHeard) {
    const Context context = contextFor(mic());
    Diagnoser d;
    Verdict v = d.update(Meters(), context, 0);
    // No speech heard and nothing raised: the level asks the user to speak.
    EXPECT_EQ(v.level, VerdictLevel::speakToTest);
    EXPECT_EQ(d.holding().level, VerdictLevel::speakToTest);
    EXPECT_TRUE(d.raised().empty());
    v = d.update(speakingMeters(), context, 0.05);
    // One speaking tick is enough for good; the overall level has no delay of its own.
    EXPECT_EQ(v, (Verdict{VerdictLevel::good, std::nullopt, {}}));
    EXPECT_EQ(d.holding().level, VerdictLevel::good);
}

TEST(Diagnoser, DistractionKeepsNamingItsSoundWhileItClears) {
    const Context context = contextFor(mic());
    Meters music;
    music.soundCounts = counts({{SoundKind::music, 4}});
    Diagnoser d;
    Verdict v;
    // Raised at 5 s, after distraction's 5 s delay.
    for (double t = 0; t <= 5; t += 0.5) v = d.update(music, context, t);
    ASSERT_TRUE(v.top);
    ASSERT_EQ(v.top->title, "Music in the background");
    // The music stops; a little chatter is heard, not enough to count.
    Meters after;
    after.soundCounts = counts({{SoundKind::voices, 2}});
    // Clearing runs from 6 s; during the 8 s delay the finding still names the music, not the
    // voices heard now.
    for (double t = 6; t < 14; t += 0.5) {
        v = d.update(after, context, t);
        ASSERT_TRUE(v.top) << t;
        EXPECT_EQ(v.top->title, "Music in the background") << t;
    }
    // 14 is 8 s after 6, so the finding is gone.
    v = d.update(after, context, 14);
    EXPECT_FALSE(v.top);
}

TEST(Diagnoser, StaticJudgedMatchesTheUpdate) {
    const Meters samples[] = {Meters(), speakingMeters(), silence(), clipped()};
    for (const auto& m : samples) {
        Diagnoser d;
        d.update(m, contextFor(mic()), 0);
        // The static form, given the same meters and context, must agree with what update judged.
        EXPECT_EQ(d.judged(), Diagnoser::judged(m, contextFor(mic())));
    }
    // No speech, no classifier: the broken, context and floor issues only.
    EXPECT_EQ(Diagnoser::judged(Meters(), contextFor(mic())),
              (std::set<Issue>{Issue::noAccess, Issue::cutOut, Issue::muted, Issue::deadSignal, Issue::callMic}));
}
