/*
 * Checks the findings Hints builds for each issue from meters and the device context: fixed
 * wordings, grades chosen from the active level or SNR, and texts that name devices, apps and
 * sounds. Each finding pairs a short title with a hint that ends in its action, and the helper
 * below checks that link for every issue. The tests also fix the grade boundaries for tooQuiet and
 * noisy, the cut-out and narrowband wording per reason, transport and rate, and the range words
 * for each SoundRange with a Bluetooth or a built-in device.
 */
#include "core/diagnosis/Hints.hpp"

#include "DiagnosisFixtures.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::testing;

namespace {
// Every finding's hint ends with its action, joined by one space (or is the action).
void expectHintEndsWithAction(const Finding& f) {
    // noAccess is this case: its hint is its action alone.
    const bool same = f.hint == f.action;
    // Otherwise the hint must end with the action after exactly one space; needing more than
    // action + 1 characters leaves at least one before that space, so the index below stays in
    // range.
    const bool joined = f.hint.size() > f.action.size() + 1 &&
                        f.hint.compare(f.hint.size() - f.action.size(), f.action.size(), f.action) == 0 &&
                        f.hint[f.hint.size() - f.action.size() - 1] == ' ';
    EXPECT_TRUE(same || joined) << name(f.issue) << ": " << f.hint << " / " << f.action;
}
} // namespace

TEST(Hints, EveryIssueGetsItsOwnFairOrPoorFinding) {
    const Context context = contextFor(mic());
    for (Issue issue : allIssues) {
        // The same meters for every issue: only the grade and the text rules are checked here.
        const Finding f = Hints::finding(issue, speakingMeters(), context);
        EXPECT_EQ(f.issue, issue);
        EXPECT_TRUE(f.level == VerdictLevel::fair || f.level == VerdictLevel::poor) << name(issue);
        EXPECT_FALSE(f.title.empty());
        // Titles read as labels, so none ends with a period.
        EXPECT_NE(f.title.back(), '.') << f.title;
        expectHintEndsWithAction(f);
    }
}

TEST(Hints, FixedTexts) {
    const Context context = contextFor(mic(48000, Transport::usb, "Desk Mic"));
    const struct {
        Issue issue;
        VerdictLevel level;
        const char *title, *hint, *action;
    } rows[] = {
        {Issue::noAccess, VerdictLevel::poor, "No microphone access",
         "Allow Talvane in Settings → Privacy → Microphone.", "Allow Talvane in Settings → Privacy → Microphone."},
        {Issue::muted, VerdictLevel::poor, "Desk Mic is muted",
         "Desk Mic is muted in the system. Unmute it here or with its mute switch.",
         "Unmute it here or with its mute switch."},
        {Issue::deadSignal, VerdictLevel::poor, "No sound from Desk Mic",
         "No sound from Desk Mic. Check the cable, the mute switch, or pick another mic.",
         "Check the cable, the mute switch, or pick another mic."},
        {Issue::clipping, VerdictLevel::poor, "Your voice distorts",
         "You're too loud for the mic, so your voice distorts. Lower the input volume or move back from the mic.",
         "Lower the input volume or move back from the mic."},
        {Issue::tooLoud, VerdictLevel::fair, "You're too loud",
         "Your mic is set too loud. Turn the input volume down a little.", "Turn the input volume down a little."},
        {Issue::boomy, VerdictLevel::fair, "You sound boomy",
         "Your voice sounds boomy. Move back from the mic a little, or turn on its low-cut filter.",
         "Move back from the mic a little, or turn on its low-cut filter."},
        {Issue::hum, VerdictLevel::fair, "Electrical hum",
         "Electrical hum. Check cables and chargers, or try another outlet.",
         "Check cables and chargers, or try another outlet."},
        {Issue::callMic, VerdictLevel::fair, "Your call app uses another mic",
         "Your call app uses another mic, not Desk Mic you checked. Use Desk Mic for this call.",
         "Use Desk Mic for this call."},
        {Issue::cutOut, VerdictLevel::poor, "Desk Mic disconnected",
         "Desk Mic disconnected. Plug it back in, or pick another mic.", "Plug it back in, or pick another mic."},
        {Issue::distraction, VerdictLevel::fair, "People are talking nearby",
         "People are talking nearby. Move away from them, or use a headset mic.",
         "Move away from them, or use a headset mic."},
    };
    for (const auto& r : rows) {
        // Empty meters: these texts depend only on the issue, the context and the device name.
        const Finding f = Hints::finding(r.issue, Meters(), context);
        // The whole finding, action included, must match the row.
        EXPECT_EQ(f, Finding(r.issue, r.level, r.title, r.hint, std::string(r.action))) << name(r.issue);
    }
    EXPECT_EQ(Hints::noAccess(), Hints::finding(Issue::noAccess, Meters(), context));
}

TEST(Hints, GradesByLevelAndNoise) {
    const Context context = contextFor(mic());
    const struct {
        std::optional<float> active;
        VerdictLevel level;
        const char* title;
    } quiet[] = {{-48.0f, VerdictLevel::fair, "You're quiet"},
                 {-48.1f, VerdictLevel::poor, "You're very quiet"},
                 {std::nullopt, VerdictLevel::fair, "You're quiet"}};
    // -48 dB still grades fair and 0.1 dB lower is poor; an unknown level falls back to fair.
    for (const auto& q : quiet) {
        Meters m;
        m.activeLevelDB = q.active;
        const auto f = Hints::finding(Issue::tooQuiet, m, context);
        EXPECT_EQ(f.level, q.level);
        EXPECT_EQ(f.title, q.title);
        // The action is the same whatever the grade.
        EXPECT_EQ(f.action, "Raise the input volume or move closer to the mic.");
    }

    const struct {
        std::optional<float> snr;
        VerdictLevel level;
        const char *title, *hint;
    } noisy[] = {
        {20.0f, VerdictLevel::fair, "Some background noise", "Some background noise."},
        {19.9f, VerdictLevel::fair, "Noisy background", "Background noise is loud."},
        {10.0f, VerdictLevel::fair, "Noisy background", "Background noise is loud."},
        {9.9f, VerdictLevel::poor, "Very noisy background", "Background noise drowns out your voice."},
        {std::nullopt, VerdictLevel::fair, "Noisy background", "Background noise is loud."},
    };
    // An SNR of 20 dB or more reads as some noise, 10 to under 20 as noisy, under 10 as poor; a
    // missing SNR takes the middle wording at fair.
    for (const auto& n : noisy) {
        Meters m;
        m.snrDB = n.snr;
        const auto f = Hints::finding(Issue::noisy, m, context);
        // Hints::noisy gives the same finding straight from the SNR.
        EXPECT_EQ(f, Hints::noisy(n.snr));
        EXPECT_EQ(f.level, n.level);
        EXPECT_EQ(f.title, n.title);
        // The graded sentence is followed by one shared action.
        EXPECT_EQ(f.hint, std::string(n.hint) + " Move somewhere quieter or close a window.");
    }
}

TEST(Hints, CutOutNamesTheLostMicAndWhatTheCallUsesNow) {
    Context context = contextFor(mic(48000, Transport::usb, "Laptop Mic"));
    CutOut record{mic(48000, Transport::usb, "Desk Mic"), CutOut::Reason::vanished, "CallApp", "Laptop Mic"};
    // The call app and its new mic are both known, so the action names them.
    context.cutOut = record;
    auto f = Hints::finding(Issue::cutOut, Meters(), context);
    EXPECT_EQ(f.title, "Desk Mic disconnected");
    EXPECT_EQ(f.hint, "Desk Mic disconnected. CallApp now uses Laptop Mic.");
    EXPECT_EQ(f.action, "CallApp now uses Laptop Mic.");

    context.cutOut->app.reset();
    // Without the app name the action speaks of the user's call.
    EXPECT_EQ(Hints::finding(Issue::cutOut, Meters(), context).action, "Your call now uses Laptop Mic.");
    context.cutOut->nowUsing.reset();
    // Without the replacement mic the action falls back to the plain disconnected advice.
    EXPECT_EQ(Hints::finding(Issue::cutOut, Meters(), context).action, "Plug it back in, or pick another mic.");

    // notAlive turns the wording from disconnected to stopped working, with its own action.
    context.cutOut->reason = CutOut::Reason::notAlive;
    f = Hints::finding(Issue::cutOut, Meters(), context);
    EXPECT_EQ(f.title, "Desk Mic stopped working");
    EXPECT_EQ(f.hint, "Desk Mic stopped working. Replug it, or pick another mic in Sound Settings.");
}

TEST(Hints, NarrowbandByTransportRateAndBand) {
    Meters wideBand = speakingMeters();
    // A flat voice up to 8 kHz.
    wideBand.voiceSpectrum = spectrum(8000, {{0, -30}});
    Meters phoneBand = speakingMeters();
    // A voice cut by 60 dB above 3.5 kHz, like a phone band.
    phoneBand.voiceSpectrum = spectrum(8000, {{0, -30}, {3500, -90}});

    // USB at 16 kHz: fair, and the action offers to raise the rate to 48 kHz.
    auto f = Hints::finding(Issue::narrowband, wideBand, contextFor(mic(16000, Transport::usb, "Desk Mic")));
    EXPECT_EQ(f.level, VerdictLevel::fair);
    EXPECT_EQ(f.title, "Reduced sound quality");
    EXPECT_EQ(
        f.hint,
        "Desk Mic carries only part of your voice. Set Desk Mic to 48 kHz in Sound Settings, or pick another mic.");
    f = Hints::finding(Issue::narrowband, wideBand, contextFor(mic(48000, Transport::usb, "Desk Mic")));
    EXPECT_EQ(f.action, "Pick a wired or the built-in mic.");
    f = Hints::finding(Issue::narrowband, wideBand, contextFor(mic(0, Transport::usb, "Desk Mic")));
    EXPECT_EQ(f.action, "Pick a wired or the built-in mic.") << "an unknown rate is no reason to set 48 kHz";
    // At the same rate a phone band grades poor, and the advice moves to another mic.
    f = Hints::finding(Issue::narrowband, phoneBand, contextFor(mic(16000, Transport::usb, "Desk Mic")));
    EXPECT_EQ(f, Finding(Issue::narrowband, VerdictLevel::poor, "You sound like a phone line",
                         "Desk Mic sounds like a phone line. Pick a wired or the built-in mic.",
                         std::string("Pick a wired or the built-in mic.")));

    // Bluetooth at 16 kHz is worded as headset call mode, with an action that keeps the headset
    // for listening.
    Context headset = contextFor(mic(16000, Transport::bluetooth, "Buds"));
    f = Hints::finding(Issue::narrowband, wideBand, headset);
    EXPECT_EQ(f.title, "Headset call mode");
    EXPECT_EQ(f.action, "Switch to a wired or the built-in mic. Keep the headset for listening.");
    EXPECT_EQ(f.hint, "Buds is in call mode, so your voice sounds dull. " + f.action);
    // With other inputs listed, the built-in Laptop Mic is named rather than the other Bluetooth
    // device or the USB one.
    headset.otherInputs = {mic(48000, Transport::bluetooth, "Other Buds"), mic(48000, Transport::usb, "Desk Mic"),
                           mic(48000, Transport::builtIn, "Laptop Mic")};
    f = Hints::finding(Issue::narrowband, phoneBand, headset);
    EXPECT_EQ(f, Finding(Issue::narrowband, VerdictLevel::poor, "Phone-quality mode",
                         "Buds is in phone-quality mode. Switch the input to Laptop Mic.",
                         std::string("Switch the input to Laptop Mic.")));
}

TEST(Hints, DistractionNamesTheHeardSound) {
    Meters m;
    // Music outnumbers voices, so the title and action name music.
    m.soundCounts = counts({{SoundKind::music, 4}, {SoundKind::voices, 3}});
    const auto f = Hints::finding(Issue::distraction, m, contextFor(mic()));
    EXPECT_EQ(f.title, "Music in the background");
    EXPECT_EQ(f.action, "Turn the music or TV down.");
    m.soundCounts = counts({{SoundKind::music, 2}});
    // Music alone at a count of 2 is still named.
    EXPECT_EQ(Hints::finding(Issue::distraction, m, contextFor(mic())).title, "Music in the background");
}

TEST(Hints, CallMicNamesBothMics) {
    Context context = contextFor(mic(48000, Transport::usb, "Desk Mic"));
    // The mismatch gives the app, the mic it uses and the device that was checked.
    context.callMic = CallMicMismatch{"CallApp", "Laptop Mic", mic(48000, Transport::usb, "Desk Mic")};
    const auto f = Hints::finding(Issue::callMic, Meters(), context);
    EXPECT_EQ(f.title, "CallApp uses Laptop Mic");
    EXPECT_EQ(f.hint, "CallApp uses Laptop Mic, not Desk Mic you checked. Use Desk Mic for this call.");
}

TEST(Hints, RangeWords) {
    // A Bluetooth 16 kHz device and a built-in 48 kHz one: below full range the wording differs by
    // device.
    const auto buds = mic(16000, Transport::bluetooth, "Buds");
    const auto wired = mic(48000, Transport::builtIn, "Laptop Mic");
    const struct {
        SoundRange range;
        // A reference to buds or wired, which outlive the rows.
        const DeviceFacts& device;
        const char *word, *sentence;
    } rows[] = {
        {SoundRange::phone, wired, "phone quality", "Sound up to 4 kHz, like a phone line: you sound dull."},
        {SoundRange::phone, buds, "phone quality",
         "Buds is in phone-quality mode: sound up to 4 kHz, so you sound dull."},
        {SoundRange::upTo8, wired, "some detail lost", "Sound up to 8 kHz: clear words, a dull voice."},
        {SoundRange::upTo8, buds, "headset mode",
         "Buds is in call mode: sound up to 8 kHz, clear words but a dull voice."},
        {SoundRange::upTo12, wired, "good detail", "Sound up to 12 kHz: fine for calls."},
        {SoundRange::upTo12, buds, "headset mode",
         "Buds uses its better call mode: sound up to 12 kHz, fine for calls."},
        {SoundRange::full, wired, "full detail", "The full range of your voice comes through."},
        {SoundRange::full, buds, "full detail", "The full range of your voice comes through."},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Hints::range(r.range, r.device), (Hints::RangeWords{r.word, r.sentence})) << r.sentence;
}
