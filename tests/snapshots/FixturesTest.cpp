/*
 * Checks the fixtures the snapshot images are built from. These are the synthetic talk that fills
 * a timeline, preset meters, the small builders at their edges, the ordered list of named cases,
 * the bubbles and the sample history. Most tests build the case list and look cases up by name,
 * then check the few fields each picture depends on. Building the list and the history twice and
 * comparing them shows that no fixture depends on the clock or on chance. The last test switches
 * the TZ variable through several zones and restores it, so the sample times must read as the same
 * wall clock everywhere.
 */
#include "Talvane/snapshots/Fixtures.hpp"

#include "platform/time/Calendar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

namespace talvane {
namespace {

using Snapshots::Case;

// Scans the list in order and returns the first case with that name. On a miss it records a
// non-fatal failure and returns a static default Case. That lets the caller's later checks run
// against a live reference instead of stopping the test.
const Case& fixture(const Snapshots::CaseList& list, const std::string& name) {
    for (const auto& [n, c] : list)
        if (n == name) return c;
    ADD_FAILURE() << "no fixture " << name;
    static const Case none;
    return none;
}

// Tests the first 100 ticks of the talk and returns, in ascending order, the indices where the
// predicate holds.
std::vector<int> columnsWhere(const Snapshots::Talk& talk, const std::function<bool(const TickStats&)>& test) {
    std::vector<int> found;
    for (int n = 0; n < 100; ++n)
        if (test(talk.tick(n))) found.push_back(n);
    return found;
}

TEST(SnapshotFixtures, TheSyntheticTalkSpeaksClipsAndBurstsOnItsColumns) {
    const Snapshots::Talk talk{-19, -60, -61, -25.0f, true};
    const auto voice = columnsWhere(talk, [](const TickStats& t) { return t.voice; });
    // Sixty-nine of the 100 columns carry voice. The first is column 1, so column 0 starts in
    // silence.
    EXPECT_EQ(voice.size(), 69u);
    EXPECT_EQ(voice.front(), 1);
    for (int silent : {0, 12, 13, 18, 22, 25, 37, 50, 63, 91}) EXPECT_FALSE(talk.tick(silent).voice) << silent;
    // Clipping comes in pairs of adjacent columns plus one run of three at 93 to 95, thirteen
    // columns in all. The 06-poor-clipping fixture's timeline is checked for the same count.
    EXPECT_EQ(columnsWhere(talk, [](const TickStats& t) { return t.clipped; }),
              (std::vector<int>{6, 7, 31, 32, 56, 57, 69, 70, 81, 82, 93, 94, 95}));
    // Only six silent columns take the -25 rest value given as the fourth argument.
    EXPECT_EQ(columnsWhere(talk, [](const TickStats& t) { return t.restDB == -25.0f; }),
              (std::vector<int>{12, 22, 37, 42, 67, 87}));

    // The listening builder's talk for a level of -21 over a floor of -62.
    const Snapshots::Talk listening{-19, -60, -61, std::nullopt, false};
    // Levels are computed, so they are compared within 0.01. Silent column 0 sits exactly at the
    // -60 passed as the second argument.
    EXPECT_NEAR(listening.tick(1).levelDB, -32.55, 0.01);
    EXPECT_NEAR(listening.tick(6).levelDB, -19.05, 0.01);
    EXPECT_EQ(listening.tick(0).levelDB, -60);
    // A set keeps only distinct values, so the many silent columns must all land on one of three
    // rests.
    std::set<float> rests;
    for (int n = 0; n < 100; ++n)
        if (!listening.tick(n).voice) rests.insert(*listening.tick(n).restDB);
    EXPECT_EQ(rests, (std::set<float>{-61, -60, -59}));
}

TEST(SnapshotFixtures, PresetMetersSpeakAtTheirLevel) {
    // The expected snrDB of 50 is the gap between the active level of -12 and the floor of -62.
    // The reported level sits 3 above the active level.
    const Meters m = Snapshots::meters(-12);
    EXPECT_EQ(m.levelDB, -9);
    EXPECT_EQ(m.peakDB, 0);
    EXPECT_EQ(m.activeLevelDB, -12);
    EXPECT_EQ(m.snrDB, 50);
    EXPECT_EQ(m.floorDB, -62);
    EXPECT_TRUE(m.speaking());
    EXPECT_TRUE(m.heardSpeech());
}

TEST(SnapshotFixtures, BuildersOnTheirEdges) {
    // No inputs give no findings, whatever mic and meters are passed.
    EXPECT_TRUE(Snapshots::findings({}, Snapshots::rubix(), Snapshots::meters(-20)).empty());
    // A range from 0 to 10 yields ten windows, and equal ends yield none.
    EXPECT_EQ(Snapshots::chatterWindows(0, 10).size(), 10u);
    EXPECT_TRUE(Snapshots::chatterWindows(5, 5).empty());

    // A take shorter than 5 seconds gets no bins but still reports its own duration.
    const TakeOverview short_ = Snapshots::strip(4.9, -24);
    EXPECT_TRUE(short_.bins.empty());
    EXPECT_EQ(short_.duration, 4.9);
    const TakeOverview twelve = Snapshots::strip(12, -24);
    EXPECT_EQ(twelve.duration, 12);
    // Bins of 3 do not divide 200 evenly, so 67 bins means the last one holds the two leftover
    // columns.
    EXPECT_EQ(twelve.bins.size(), 67u); // 200 columns in bins of 3

    // An outcome with no findings has no finding and ends at 0. Wrapping it gives a result with
    // exactly one take, named after the mic passed in.
    const CheckOutcome clean = Snapshots::outcome(Snapshots::rubix(), -24, -62, {});
    EXPECT_FALSE(clean.finding);
    EXPECT_EQ(clean.endedAt, 0);
    const CheckResultState single = Snapshots::checkResult(clean);
    ASSERT_EQ(single.takes.size(), 1u);
    EXPECT_EQ(single.takes[0].uid, "rubix");

    // A good verdict with no findings leaves no top issue and no top fix, while the timeline is
    // filled with all 100 columns.
    const Case silent =
        Snapshots::live({-21, -62, Snapshots::rubix(), "zoom", {}, VerdictLevel::good, {}, false, false, {}});
    EXPECT_EQ(silent.state.verdict.level, VerdictLevel::good);
    EXPECT_FALSE(silent.state.verdict.top);
    EXPECT_FALSE(silent.state.topFix);
    EXPECT_EQ(silent.timeline.appended, 100);
}

// The order is the drawing order, not the numeric one: the 30s come before 12, and several
// 11-check cases share a prefix. Comparing whole vectors fails on any reordering, rename, addition
// or removal.
TEST(SnapshotFixtures, TheCaseListHoldsEveryPanelStateInDrawingOrder) {
    const auto list = Snapshots::cases();
    std::vector<std::string> names;
    for (const auto& pair : list) names.push_back(pair.first);
    const std::vector<std::string> expected{"01-first-run",
                                            "02-idle",
                                            "03-speak-to-test",
                                            "04-good",
                                            "05-fair-quiet",
                                            "06-poor-clipping",
                                            "07-poor-phone-mode",
                                            "08-typing-echo",
                                            "09-no-access",
                                            "10-muted",
                                            "11-check-say",
                                            "11-check-quiet",
                                            "11-check-talk",
                                            "11-check-silence",
                                            "11-check-rerun",
                                            "30-stored-check",
                                            "32-mic-dropdown",
                                            "32-mic-dropdown-many",
                                            "31-stale-check",
                                            "12-check-good",
                                            "12-check-quiet",
                                            "17-check-before-after",
                                            "18-check-headset",
                                            "22-compare-mics",
                                            "23-long-name",
                                            "24-no-mic",
                                            "26-earlier-check",
                                            "27-check-airpods-max",
                                            "25-details",
                                            "19-cut-out",
                                            "20-call-mic",
                                            "21-offer-switch-back",
                                            "13-always-boomy",
                                            "14-noisy-hardware-gain",
                                            "15-voices",
                                            "16-airpods-call-mode",
                                            "40-recording",
                                            "41-last-recording",
                                            "42-last-call",
                                            "44-call-good-some-noise",
                                            "43-recordings-not-saved"};
    EXPECT_EQ(names, expected);

    // Built again, every fixture is the same: nothing comes from the clock or chance.
    const auto again = Snapshots::cases();
    // Sizes are asserted first so that indexing `again` by the first list's positions cannot run
    // past its end.
    ASSERT_EQ(again.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Case& a = list[i].second;
        const Case& b = again[i].second;
        // Only the fields named here are compared. A field left out of this expression could vary
        // between builds without failing the test.
        EXPECT_TRUE(a.meters == b.meters && a.timeline == b.timeline && a.state.verdict == b.state.verdict &&
                    a.state.checkResult == b.state.checkResult && a.state.micRecords == b.state.micRecords &&
                    a.state.takes == b.state.takes && a.state.lastCall == b.state.lastCall &&
                    a.state.lastMemo == b.state.lastMemo && a.state.topFix == b.state.topFix)
            << list[i].first;
    }
}

// What each fixture is meant to show rests on a few fields the builders could
// easily get wrong: the order of findings, a replaced fix, a changed volume.
TEST(SnapshotFixtures, FixturesHoldTheStatesTheyAreMeantToShow) {
    const auto list = Snapshots::cases();

    // The speak-to-test state shows live speech that has not yet counted as heard, with an empty
    // timeline.
    const Case& speak = fixture(list, "03-speak-to-test");
    EXPECT_TRUE(speak.meters.speaking());
    EXPECT_FALSE(speak.meters.heardSpeech());
    EXPECT_EQ(speak.timeline.appended, 0);

    const Case& quiet = fixture(list, "05-fair-quiet");
    // The exact float comparison matches because the same literal 0.45f is expected.
    EXPECT_EQ(quiet.state.inputVolume, 0.45f);
    EXPECT_EQ(quiet.state.topFix, Fix::volume(true));

    const Case& clipping = fixture(list, "06-poor-clipping");
    ASSERT_TRUE(clipping.state.verdict.top);
    EXPECT_EQ(clipping.state.verdict.top->issue, Issue::clipping);
    ASSERT_EQ(clipping.state.verdict.also.size(), 1u);
    EXPECT_EQ(clipping.state.verdict.also[0].issue, Issue::tooLoud);
    // The count must match the thirteen clipped columns of the synthetic talk.
    int clipped = 0;
    for (const TimelineColumn& column : clipping.timeline.columns) clipped += column.clipped ? 1 : 0;
    EXPECT_EQ(clipped, 13);

    // Both the phone-mode and the call-mode fixtures replace their fix with a switch to the
    // built-in mic. The call-mic fixture instead points at the other mic.
    EXPECT_EQ(fixture(list, "07-poor-phone-mode").state.topFix, Fix::use(Snapshots::builtin()));
    EXPECT_EQ(fixture(list, "16-airpods-call-mode").state.topFix, Fix::use(Snapshots::builtin()));
    EXPECT_EQ(fixture(list, "20-call-mic").state.topFix, Fix::use(Snapshots::rubix()));
    EXPECT_EQ(fixture(list, "10-muted").state.topFix, Fix::unmute());

    const Case& noAccess = fixture(list, "09-no-access");
    EXPECT_EQ(noAccess.state.access, AuthorizationStatus::denied);
    ASSERT_TRUE(noAccess.state.verdict.top);
    EXPECT_EQ(noAccess.state.verdict.top->issue, Issue::noAccess);

    const Case& say = fixture(list, "11-check-say");
    // The checking state names the built-in mic, and its clock shows 0:05.
    EXPECT_EQ(say.state.monitor, MonitorState::checking("MacBook Pro Microphone"));
    EXPECT_EQ(say.state.checkClock(), "0:05");
    // `at` throws if the record is missing, which fails the test instead of inserting an empty
    // record.
    const MicRecord& record = say.state.micRecords.at("builtin");
    EXPECT_EQ(record.inputVolume, 0.71f);
    EXPECT_EQ(record.sampleRate, 48000);
    ASSERT_EQ(record.parts.size(), 3u);
    for (const PartRating& rating : record.parts) EXPECT_FALSE(rating.finding);

    // The stored check is fresh when asked with the same volume and rate as the 11-check-say
    // record. The stale check is stale when asked with a volume of 0.85.
    EXPECT_FALSE(fixture(list, "30-stored-check").state.micRecords.at("builtin").isStale(0.71f, 48000));
    EXPECT_TRUE(fixture(list, "31-stale-check").state.micRecords.at("builtin").isStale(0.85f, 48000));
    EXPECT_EQ(fixture(list, "32-mic-dropdown-many").state.inputs.size(), 20u);
    EXPECT_EQ(fixture(list, "32-mic-dropdown-many").state.inputs.back().name, "Virtual Input 17");

    EXPECT_TRUE(fixture(list, "12-check-good").state.resultIsStale());
    EXPECT_FALSE(fixture(list, "18-check-headset").state.resultIsStale());
    EXPECT_EQ(fixture(list, "22-compare-mics").state.checkResult->takes.size(), 2u);
    EXPECT_TRUE(fixture(list, "26-earlier-check").state.resultIsForOtherMic());
    EXPECT_FALSE(fixture(list, "27-check-airpods-max").state.resultIsForOtherMic());
    EXPECT_EQ(fixture(list, "25-details").state.micRecords.at("builtin").inputVolume, 0.63f);

    // The last call keeps its three part ratings even though it has no file.
    const Case& lastCall = fixture(list, "42-last-call");
    ASSERT_TRUE(lastCall.state.lastCall);
    EXPECT_FALSE(lastCall.state.lastCall->file);
    ASSERT_TRUE(lastCall.state.lastCall->parts);
    EXPECT_EQ(lastCall.state.lastCall->parts->size(), 3u);
}

TEST(SnapshotFixtures, OnlyTheClippingAndCallMicBubblesOfferNotRight) {
    // Names are checked in order. The fifth keeps its trailing hyphen because it is used as a file
    // stem.
    const auto bubbles = Snapshots::bubbles();
    std::vector<std::string> names;
    std::vector<std::string> notRight;
    for (const auto& bubble : bubbles) {
        names.push_back(bubble.name);
        if (bubble.notRight) notRight.push_back(bubble.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b1-bubble-muted", "b2-bubble-clipping", "b3-bubble-dead",
                                               "b4-bubble-undo", "b5-bubble-call-mic-"}));
    EXPECT_EQ(notRight, (std::vector<std::string>{"b2-bubble-clipping", "b5-bubble-call-mic-"}));
    // The fifth bubble's fix switches to the rubix mic.
    EXPECT_EQ(bubbles[4].fix, Fix::use(Snapshots::rubix()));
}

TEST(SnapshotFixtures, TheSampleHistoryIsFixedAndNewestFirst) {
    const auto first = Snapshots::history();
    const auto again = Snapshots::history();
    // Equal results from two calls show that ids, start times and strips are fixed.
    EXPECT_EQ(first, again); // constant ids, dates and strips
    ASSERT_EQ(first.size(), 5u);
    // A set collapses duplicate ids, so a size of 5 means every id is distinct.
    std::set<Uuid> ids;
    for (std::size_t i = 0; i < first.size(); ++i) {
        ids.insert(first[i].id);
        if (i > 0) {
            // Each start is strictly earlier than the one before it, which keeps the list newest
            // first with no ties.
            EXPECT_LT(first[i].start, first[i - 1].start);
        }
        if (first[i].file) {
            EXPECT_TRUE(first[i].file->starts_with(Snapshots::sampleFolder()));
        }
    }
    EXPECT_EQ(ids.size(), 5u);
    // The fourth entry has neither file nor score, and the fifth has no file.
    EXPECT_FALSE(first[3].file);
    EXPECT_FALSE(first[3].score);
    EXPECT_FALSE(first[4].file);
}

// "Now" is 14:00 on the fixed day wherever the program runs, so the panel
// says the same times in every zone.
TEST(SnapshotFixtures, SampleTimesAreTheSameWallClockInEveryZone) {
    // The old value is copied into a string because setenv may overwrite the memory getenv pointed
    // to.
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    // These zones cover UTC, the zone furthest ahead, a half-hour offset, and a half-hour offset
    // with a half-hour daylight shift.
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/St_Johns", "Australia/Lord_Howe"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        const Calendar calendar{TimeZone::current()};
        // Checking the identifier shows the zone change took effect, so the field checks below
        // really run in that zone.
        EXPECT_EQ(calendar.timeZone.identifier(), zone);
        EXPECT_EQ(calendar.fields(Snapshots::sampleTime(11, 32)), (CalendarFields{2026, 10, 21, 11, 32, 0})) << zone;
        EXPECT_EQ(calendar.fields(Snapshots::sampleTime(9, 5)), (CalendarFields{2026, 10, 21, 9, 5, 0})) << zone;
    }
    // Restores the saved zone, or removes TZ if none was set, then rereads it.
    if (saved)
        ::setenv("TZ", restore.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // After the restore, now() still reads 14:00 on the fixed day.
    EXPECT_EQ(Calendar{TimeZone::current()}.fields(Snapshots::now()), (CalendarFields{2026, 10, 21, 14, 0, 0}));
}

} // namespace
} // namespace talvane
