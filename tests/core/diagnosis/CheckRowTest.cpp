/*
 * Checks the table of check rows built by Checks::rows from a Meters snapshot and the raised
 * findings, and the voice and room zone helpers in Zones. Each test builds meters or findings,
 * asks for the whole row list, and picks rows out by name through a small lookup helper. The row
 * cases show both paths: rows filled from measurements when nothing is raised, and rows overridden
 * by a raised finding, with precedence among issues that share a row. The zone test fixes the dB
 * boundaries and the raw-text round trip.
 */
#include "core/diagnosis/CheckRow.hpp"

#include "DiagnosisFixtures.hpp"
#include "core/diagnosis/Zones.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

using Status = CheckRow::Status;
// The value a row shows when its measurement is absent, as the expected table in
// NothingMeasuredNothingRaised uses for every unknown row.
const std::string dash = "\u2014";

// Only the issue, level and title vary between tests; the fixed second text is never checked here.
Finding raise(Issue issue, VerdictLevel level, std::string title = "t") {
    return Finding(issue, level, std::move(title), "h.");
}

// Rows are matched on their display name, so a renamed row makes every lookup here fall back to
// the sentinel below.
const CheckRow& row(const std::vector<CheckRow>& rows, const std::string& name) {
    for (const auto& r : rows)
        if (r.name == name) return r;
    // A static object keeps the returned reference valid after the call, and its "missing" name
    // and unknown status make a failed lookup show up as a mismatch instead of a crash.
    static const CheckRow missing{"missing", "", Status::unknown, "", false};
    return missing;
}

// Default Meters give a fixed order of eleven rows: rows that need a measurement read as unknown,
// while Signal, Clipping, Typing and Hum read good when nothing is raised.
TEST(CheckRows, NothingMeasuredNothingRaised) {
    const auto rows = Checks::rows(Meters(), {});
    const std::vector<CheckRow> expected = {
        {"Signal", "OK", Status::good, "the signal", false},
        {"Level", dash, Status::unknown, "loudness", false},
        {"Clipping", "None", Status::good, "distortion", false},
        {"Background noise", dash, Status::unknown, "background noise", false},
        {"Low rumble", dash, Status::unknown, "low rumble", false},
        {"Echo", dash, Status::unknown, "echo", false},
        {"Typing", "None", Status::good, "typing", false},
        {"Tone", dash, Status::unknown, "tone", false},
        {"Bandwidth", dash, Status::unknown, "full sound", false},
        {"Hum", "None", Status::good, "hum", false},
        {"Sounds around", dash, Status::unknown, "sounds around you", false},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows[0].id(), "Signal");
}

// The level of -30 dB lies inside the -38 to -12 range that Zones calls right, which is why Level
// reads "Good" in every case.
TEST(CheckRows, SpeechHeardFillsTheMeasuredRows) {
    Meters m = testing::speakingMeters();
    m.activeLevelDB = -30;
    const struct {
        std::optional<float> snr;
        std::optional<float> rumble;
        std::optional<std::vector<SoundWindow>> windows;
        std::string noise;
        Status noiseStatus;
        std::string rumbleValue;
        Status rumbleStatus;
        std::string sounds;
        Status soundStatus;
    } cases[] = {
        {30.0f, -41.0f, std::nullopt, "Low", Status::good, "Present", Status::fair, "Off", Status::unknown},
        {29.9f, -42.0f, std::vector<SoundWindow>{}, "Medium", Status::fair, "None", Status::good, dash,
         Status::unknown},
        {std::nullopt, std::nullopt, std::vector<SoundWindow>(1), dash, Status::unknown, dash, Status::unknown, "Quiet",
         Status::good},
    };
    // The same Meters is reused, but every field the cases vary is set again on each pass, so no
    // case inherits values from the one before. Traced: an SNR of 30 reads Low and good, 29.9
    // reads Medium and fair; rumble at -41 reads Present, at -42 None; no sound windows read Off,
    // an empty list reads as unknown, one window reads Quiet.
    for (const auto& c : cases) {
        m.snrDB = c.snr;
        m.rumbleDB = c.rumble;
        m.setSounds(c.windows);
        const auto rows = Checks::rows(m, {});
        EXPECT_EQ(row(rows, "Background noise").value, c.noise);
        EXPECT_EQ(row(rows, "Background noise").status, c.noiseStatus);
        EXPECT_EQ(row(rows, "Low rumble").value, c.rumbleValue);
        EXPECT_EQ(row(rows, "Low rumble").status, c.rumbleStatus);
        EXPECT_EQ(row(rows, "Sounds around").value, c.sounds);
        EXPECT_EQ(row(rows, "Sounds around").status, c.soundStatus);
        EXPECT_EQ(row(rows, "Level").value, "Good");
        EXPECT_EQ(row(rows, "Echo").value, "Low");
        EXPECT_EQ(row(rows, "Tone").value, "Balanced");
        EXPECT_EQ(row(rows, "Bandwidth").value, "Full");
    }
}

// The deciding finding gives both the text and the status, so a fair Muted finding beats a poor
// Silent one and the row reads fair, and a noisy finding at good level still reads High with good
// status.
TEST(CheckRows, RaisedFindingsDecideInTheirPrecedence) {
    using L = VerdictLevel;
    const struct {
        std::vector<Finding> raised;
        std::string name;
        std::string value;
        Status status;
    } cases[] = {
        {{raise(Issue::noAccess, L::poor), raise(Issue::muted, L::poor)}, "Signal", "No access", Status::poor},
        {{raise(Issue::deadSignal, L::poor), raise(Issue::muted, L::fair)}, "Signal", "Muted", Status::fair},
        {{raise(Issue::deadSignal, L::poor)}, "Signal", "Silent", Status::poor},
        {{raise(Issue::tooQuiet, L::poor)}, "Level", "Very quiet", Status::poor},
        {{raise(Issue::tooQuiet, L::fair), raise(Issue::tooLoud, L::poor)}, "Level", "Quiet", Status::fair},
        {{raise(Issue::tooLoud, L::fair)}, "Level", "Loud", Status::fair},
        {{raise(Issue::clipping, L::poor)}, "Clipping", "Clipping", Status::poor},
        {{raise(Issue::noisy, L::good)}, "Background noise", "High", Status::good},
        {{raise(Issue::echoey, L::fair)}, "Echo", "High", Status::fair},
        {{raise(Issue::typing, L::fair)}, "Typing", "Audible", Status::fair},
        {{raise(Issue::harsh, L::fair), raise(Issue::muffled, L::poor)}, "Tone", "Muffled", Status::poor},
        {{raise(Issue::harsh, L::fair), raise(Issue::boomy, L::fair)}, "Tone", "Boomy", Status::fair},
        {{raise(Issue::harsh, L::fair)}, "Tone", "Harsh", Status::fair},
        {{raise(Issue::narrowband, L::poor)}, "Bandwidth", "Phone", Status::poor},
        {{raise(Issue::narrowband, L::fair)}, "Bandwidth", "Reduced", Status::fair},
        {{raise(Issue::hum, L::fair)}, "Hum", "Present", Status::fair},
        // The first finding of an issue decides.
        {{raise(Issue::tooQuiet, L::fair), raise(Issue::tooQuiet, L::poor)}, "Level", "Quiet", Status::fair},
    };
    for (const auto& c : cases) {
        const auto rows = Checks::rows(Meters(), c.raised);
        const CheckRow& r = row(rows, c.name);
        EXPECT_EQ(r.value, c.value) << c.name << " " << c.value;
        EXPECT_EQ(r.status, c.status) << c.name << " " << c.value;
        EXPECT_TRUE(r.raised) << c.name;
        // A raised finding marks only its own row; every other row stays unraised.
        int raisedRows = 0;
        for (const auto& other : rows) raisedRows += other.raised;
        EXPECT_EQ(raisedRows, 1) << c.name << " " << c.value;
    }
    // Issues no row shows.
    for (const auto& r :
         Checks::rows(Meters(), std::vector{raise(Issue::cutOut, L::poor), raise(Issue::callMic, L::fair)}))
        EXPECT_FALSE(r.raised) << r.name;
}

// Without sound counts the row takes its word from the finding's title, and a title with no known
// sound word reads Voices; once counts exist, the counted sound wins over the title.
TEST(CheckRows, DistractionUsesTheSoundsWords) {
    Meters m;
    const Finding music = raise(Issue::distraction, VerdictLevel::fair, "Music in the background");
    // No sound counts: the finding's own words.
    EXPECT_EQ(row(Checks::rows(m, std::vector{music}), "Sounds around").value, "Music");
    EXPECT_EQ(row(Checks::rows(m, std::vector{raise(Issue::distraction, VerdictLevel::fair)}), "Sounds around").value,
              "Voices");
    // Counted voices name the sound.
    m.soundCounts = testing::counts({{SoundKind::voices, 2}});
    const CheckRow r = row(Checks::rows(m, std::vector{music}), "Sounds around");
    EXPECT_EQ(r.value, "Voices");
    EXPECT_EQ(r.status, Status::fair);
    EXPECT_TRUE(r.raised);
}

// Boundaries are inclusive on the louder side: -48 is already quiet and -38 and -12 are both
// right, while -48.1 is very quiet and -11.9 is loud. A room at exactly 30 is quiet, and a NaN
// ratio also counts as quiet.
TEST(Zones, LevelsAndRatiosFallInTheirZones) {
    const struct {
        float level;
        VoiceZone zone;
    } voices[] = {{-48.1f, VoiceZone::veryQuiet}, {-48, VoiceZone::quiet}, {-38.1f, VoiceZone::quiet},
                  {-38, VoiceZone::right},        {-12, VoiceZone::right}, {-11.9f, VoiceZone::loud}};
    for (const auto& c : voices) EXPECT_EQ(voiceZone(c.level), c.zone) << c.level;
    EXPECT_EQ(roomZone(30), RoomZone::quiet);
    EXPECT_EQ(roomZone(29.9f), RoomZone::noisy);
    EXPECT_EQ(roomZone(std::nanf("")), RoomZone::quiet);
    for (VoiceZone z : allVoiceZones) EXPECT_EQ(voiceZoneFromRaw(rawValue(z)), z);
    EXPECT_EQ(rawValue(VoiceZone::quiet), "a bit quiet");
    EXPECT_EQ(level(VoiceZone::veryQuiet), VerdictLevel::poor);
    EXPECT_EQ(level(VoiceZone::loud), VerdictLevel::fair);
    EXPECT_EQ(range(VoiceZone::right), (ZoneRange{-38, -12}));
    EXPECT_EQ(roomZoneFromRaw("noisy"), RoomZone::noisy);
    EXPECT_EQ(level(RoomZone::quiet), VerdictLevel::good);
    // Text that is not the raw value of any zone decodes to an empty result instead of a default
    // zone.
    EXPECT_FALSE(voiceZoneFromRaw("Too quiet"));
    EXPECT_FALSE(roomZoneFromRaw("loud"));
}

} // namespace
} // namespace talvane
