/*
 * Exercises the history log, which stores one HistoryEntry per JSON line. HistoryLog::line writes
 * a single entry with its keys in alphabetical order and '/' escaped as "\/"; HistoryLog::data
 * joins entries oldest first. HistoryLog::entries, or a Reader fed in pieces, reads text back
 * newest first and counts each unusable line as skipped without losing its neighbours. Most
 * reading tests take the fixed minimalLine and alter one piece of it with minimalWith. The last
 * tests cover HistoryEntry helpers for speaker notes, frame durations, file names and unique
 * names.
 */
#include "core/history/HistoryLog.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace talvane;

namespace {

// firstID is spelled in upper-case hex so later tests can swap in the lower-case spelling and
// expect the same record.
const Uuid firstID = *Uuid::parse("0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2");
const Uuid secondID = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// 2025-03-01T09:05:07Z
constexpr Date march1{762512707};

// These values reappear in the "mic" object of minimalLine: uid usb-1, the name, usb transport,
// 48000 sample rate, one channel, muted false, alive true.
const DeviceFacts usbMic{"usb-1", "USB Mic", Transport::usb, 48000, 1, false, true};

// Leaves every optional field empty, so its line holds only id, kind, mic, seconds and start.
HistoryEntry minimal(Uuid id = firstID, Date start = march1, double seconds = 12) {
    return {id, HistoryEntry::Kind::check, start, seconds, usbMic, {}, {}, {}, {}, {}, {}, {}};
}

// Sets every optional field so the full line shows each key. The score's last member is nullopt
// and does not appear in the written line.
HistoryEntry full() {
    HistoryEntry e = minimal();
    e.kind = HistoryEntry::Kind::call;
    e.seconds = 61.5;
    e.app = "Duvu Voda";
    e.score = CallScore{83, {{CallScore::Factor::noise, 0.12}}, std::nullopt};
    e.file = "/home/u/Documents/Talvane/recordings/2025-03-01 09-05-07 Call - USB Mic.m4a";
    e.strip = TakeOverview{{{0.5f, 0.25f, true}}, 61.5};
    e.unfinished = false;
    e.speakers = HistoryEntry::Speakers::counted;
    e.parts = std::vector<PartRating>{{Part::voice, VerdictLevel::good, 0.75f, "Clear", "Clear and steady.", {}}};
    return e;
}

// The exact bytes line() must give for minimal(). The whole number 12 is written without a
// fraction, start is written in UTC with a Z, and the line ends in a newline.
const std::string minimalLine =
    R"({"id":"0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2","kind":"check","mic":{"alive":true,"channelCount":1,"muted":false,)"
    R"("name":"USB Mic","sampleRate":48000,"transport":"usb","uid":"usb-1"},"seconds":12,"start":"2025-03-01T09:05:07Z"})"
    "\n";

// The minimal line with one piece of its text replaced.
std::string minimalWith(const std::string& from, const std::string& to) {
    std::string line = minimalLine;
    // Only the first match is replaced. If `from` is absent, find returns npos and
    // std::string::replace throws std::out_of_range, so each test's `from` must occur in the line.
    line.replace(line.find(from), from.size(), to);
    return line;
}

} // namespace

TEST(HistoryLog, WritesTheMinimalAndTheFullLineExactly) {
    // line() returns an optional; comparing it with a string is true only when a line was
    // produced.
    EXPECT_EQ(HistoryLog::line(minimal()), minimalLine);
    EXPECT_EQ(
        HistoryLog::line(full()),
        R"({"app":"Duvu Voda","file":"\/home\/u\/Documents\/Talvane\/recordings\/2025-03-01 09-05-07 Call - USB Mic.m4a",)"
        R"("id":"0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2","kind":"call","mic":{"alive":true,"channelCount":1,)"
        R"("muted":false,"name":"USB Mic","sampleRate":48000,"transport":"usb","uid":"usb-1"},)"
        R"("parts":[{"knob":0.75,"level":"good","part":"voice","sentence":"Clear and steady.","word":"Clear"}],)"
        R"("score":{"losses":[{"factor":"noise","share":0.12}],"value":83},"seconds":61.5,"speakers":"counted",)"
        R"("start":"2025-03-01T09:05:07Z","strip":{"bins":[{"noise":0.25,"other":true,"voice":0.5}],)"
        R"("duration":61.5},"unfinished":false})"
        "\n");
}

// Entries go in out of order and must come out sorted both ways. Start's fraction is not kept, and
// rewriting what was read gives identical bytes.
TEST(HistoryLog, RoundTripsALogByteForByte) {
    HistoryEntry later = full();
    later.id = secondID;
    later.start = Date{march1.sinceReference + 3600.75}; // the fraction is dropped on writing
    HistoryEntry earlier =
        minimal(*Uuid::parse("22222222-3333-4444-8555-666666666666"), Date{march1.sinceReference - 60});
    const HistoryEntry unordered[] = {later, minimal(), earlier};
    const auto bytes = HistoryLog::data(unordered);
    ASSERT_TRUE(bytes);
    // Oldest first in the file.
    EXPECT_EQ(bytes->find(earlier.id.text()), bytes->find("\"id\"") + 6);
    const auto read = HistoryLog::entries(*bytes);
    EXPECT_EQ(read.skipped, 0u);
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[0].id, secondID); // newest first when read
    EXPECT_EQ(read.entries[0].start, Date{march1.sinceReference + 3600});
    EXPECT_EQ(read.entries[1], minimal());
    EXPECT_EQ(read.entries[2], earlier);
    // Writing the read entries back must reproduce the file, so nothing read differs from what was
    // stored.
    EXPECT_EQ(HistoryLog::data(read.entries), bytes);
    EXPECT_EQ(HistoryLog::data({}), "");
}

// A non-finite number, a NaN start or text that is not whole UTF-8 cannot go into a line, so
// line() returns no value.
TEST(HistoryLog, RefusesToWriteWhatCannotBeStored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HistoryEntry badSeconds = minimal(secondID, march1, std::numeric_limits<double>::infinity());
    HistoryEntry badScore = full();
    badScore.score->losses[0].share = nan;
    HistoryEntry badKnob = full();
    (*badKnob.parts)[0].knob = std::numeric_limits<float>::infinity();
    HistoryEntry badStart = minimal(secondID, Date{nan});
    HistoryEntry badName = minimal();
    badName.app = "zoom\xE2\x82";
    for (const auto& e : {badSeconds, badScore, badKnob, badStart, badName}) EXPECT_FALSE(HistoryLog::line(e));
    // One entry that cannot be written makes data() fail for the whole list rather than leave that
    // entry out.
    const HistoryEntry list[] = {minimal(), badSeconds};
    EXPECT_FALSE(HistoryLog::data(list));
}

// File names are bytes: a path that is not UTF-8 is stored escaped and reads
// back as the same bytes; a UTF-8 path keeps the plain form older logs have.
TEST(HistoryLog, APathOfAnyBytesReadsBackAsTheSameFile) {
    const struct {
        std::string path;
        std::string stored; // the "file" value as the line holds it
    } cases[] = {
        {"/home/u/r\xC3\xA9"
         "c 100%/a.caf",
         R"("\/home\/u\/réc 100%\/a.caf")"},
        {"/tmp/rec_\xFF_bad/a.caf", R"({"escaped":"\/tmp\/rec_%FF_bad\/a.caf"})"},
        {"/home/Jos\xE9/100%/r\xC3\xA9"
         "c.caf",
         R"({"escaped":"\/home\/Jos%E9\/100%25\/réc.caf"})"},
        // A sequence cut short, an overlong form and a surrogate are bytes like any other.
        {"/a\xE2\x82/\xC0\xAF/\xED\xA0\x80.caf", R"({"escaped":"\/a%E2%82\/%C0%AF\/%ED%A0%80.caf"})"},
    };
    // Each path is stored in a full entry. The written "file" value must equal the stored form,
    // followed by the comma before "id", and reading the line must give back the same bytes and an
    // equal entry.
    for (const auto& c : cases) {
        HistoryEntry e = full();
        e.file = c.path;
        const auto line = HistoryLog::line(e);
        ASSERT_TRUE(line) << c.path;
        EXPECT_NE(line->find(R"("file":)" + c.stored + ","), std::string::npos) << *line;
        const auto read = HistoryLog::entries(*line);
        ASSERT_EQ(read.entries.size(), 1u) << *line;
        EXPECT_EQ(read.entries[0].file, c.path);
        EXPECT_EQ(read.entries[0], e);
    }
    // The escaped form is read in lower-case hex too; anything else in its
    // place is a bad line.
    const auto lower = HistoryLog::entries(minimalWith(R"("kind")", R"("file":{"escaped":"\/a%ff"},"kind")"));
    ASSERT_EQ(lower.entries.size(), 1u);
    EXPECT_EQ(lower.entries[0].file, "/a\xFF");
    // A short escape, non-hex digits, a non-string value, an extra or wrong key, or an array each
    // make only this line count as skipped.
    for (const std::string bad : {R"({"escaped":"\/a%F"})", R"({"escaped":"\/a%GG"})", R"({"escaped":5})",
                                  R"({"escaped":"\/a","more":1})", R"({"path":"\/a"})", "[\"\\/a\"]"}) {
        const auto read = HistoryLog::entries(minimalWith(R"("kind")", R"("file":)" + bad + R"(,"kind")"));
        EXPECT_EQ(read.skipped, 1u) << bad;
    }
}

// Each line breaks one rule: it is not JSON, lacks mic, has an unknown kind, a number too large
// for a double, a wrong type, a fractional whole number, broken UTF-8, a bad uuid, fractional
// seconds in start, an offset without a colon, a year that falls below 1 in UTC, or a value that
// is not an object.
TEST(HistoryLog, ReadingSkipsBadLinesAndKeepsTheGoodOnes) {
    const std::string bad[] = {
        "not json\n",
        minimalWith(
            R"("mic":{"alive":true,"channelCount":1,"muted":false,"name":"USB Mic","sampleRate":48000,"transport":"usb","uid":"usb-1"},)",
            ""),
        minimalWith(R"("kind":"check")", R"("kind":"memo")"),
        minimalWith(R"("seconds":12)", R"("seconds":1e400)"),
        minimalWith(R"("seconds":12)", R"("seconds":"12")"),
        minimalWith(R"("name":"USB Mic")", "\"name\":\"USB \xC3\""),
        minimalWith(R"("kind")", R"("app":5,"kind")"),
        minimalWith(R"("kind")", R"("score":{"losses":[],"value":83.5},"kind")"),
        minimalWith(R"("kind")", R"("score":{"losses":[],"value":1e20},"kind")"),
        minimalWith(R"("kind")", R"("speakers":"loud","kind")"),
        minimalWith(R"("kind")", R"("strip":{"bins":[]},"kind")"),
        minimalWith(R"("kind")", R"("unfinished":"yes","kind")"),
        minimalWith(R"("kind")", R"("parts":[{"part":"voice"}],"kind")"),
        minimalWith(R"("channelCount":1)", R"("channelCount":1.5)"),
        minimalWith("0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2", "not-a-uuid"),
        minimalWith("2025-03-01T09:05:07Z", "2025-03-01T09:05:07.5Z"),
        minimalWith("2025-03-01T09:05:07Z", "0001-01-01T00:30:00+01:00"), // a year 0 in UTC
        minimalWith("2025-03-01T09:05:07Z", "2025-03-01T09:05:07+0100"),
        "[]\n",
        "{}\n",
    };
    // The good line before it uses secondID and Date{0}, so the two good lines keep different ids
    // and are not merged by the later-line-wins rule.
    for (const auto& line : bad) {
        // Each bad line between two good ones costs itself only.
        const std::string log =
            HistoryLog::line(minimal(secondID, Date{0}, 1)).value().append(line).append(minimalLine);
        const auto read = HistoryLog::entries(log);
        EXPECT_EQ(read.skipped, 1u) << line;
        EXPECT_EQ(read.entries.size(), 2u) << line;
    }
}

// Each text differs from minimalLine but must read as minimal() with nothing skipped. Upper- and
// lower-case ids match, a +01:00 offset names the same instant, null or unknown keys are ignored,
// and CRLF endings are accepted.
TEST(HistoryLog, ReadsWhatLooksDifferentButMeansTheSame) {
    const struct {
        std::string text;
        HistoryEntry entry;
    } cases[] = {
        {minimalWith("0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2", "0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0fa1b2"), minimal()},
        {minimalWith("2025-03-01T09:05:07Z", "2025-03-01T10:05:07+01:00"), minimal()},
        {minimalWith(R"("kind")", R"("app":null,"score":null,"extra":[1,{"x":2}],"kind")"), minimal()},
        {minimalWith("\n", "\r\n"), minimal()},
        // Only an absolute path without NUL names a file.
        {minimalWith(R"("kind")", R"("file":"x.m4a","kind")"), minimal()},
        {minimalWith(R"("kind")", R"("file":"\/a\u0000b.m4a","kind")"), minimal()},
    };
    for (const auto& c : cases) {
        const auto read = HistoryLog::entries(c.text);
        EXPECT_EQ(read.skipped, 0u) << c.text;
        ASSERT_EQ(read.entries.size(), 1u) << c.text;
        EXPECT_EQ(read.entries[0], c.entry) << c.text;
    }
}

// Two lines share firstID; the later one, with 90 seconds, must replace the earlier one even with
// a line of another id between them.
TEST(HistoryLog, TheLaterLineOfAnIdWins) {
    const std::string first = HistoryLog::line(minimal(firstID, march1, 5)).value();
    std::string second = HistoryLog::line(minimal(firstID, march1, 90)).value();
    // The same id written in lower case is the same record.
    second.replace(second.find("0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2"), 36, "0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0fa1b2");
    const auto read = HistoryLog::entries(first + HistoryLog::line(minimal(secondID)).value() + second);
    ASSERT_EQ(read.entries.size(), 2u);
    // Both entries start at march1, so their newest-first order is a tie and the test picks the
    // kept one by id.
    const auto& kept = read.entries[0].id == firstID ? read.entries[0] : read.entries[1];
    EXPECT_EQ(kept.seconds, 90);
}

// Empty or CRLF-only lines are neither records nor skips. A last line cut to 70 bytes is one skip,
// while a whole line missing only its newline still reads.
TEST(HistoryLog, BlankLinesAndAPartialLastLine) {
    EXPECT_EQ(HistoryLog::entries("").entries.size(), 0u);
    EXPECT_EQ(HistoryLog::entries("").skipped, 0u);
    EXPECT_EQ(HistoryLog::entries("\n\n\r\n").skipped, 0u);
    const std::string cut = minimalLine.substr(0, 70);
    const auto read = HistoryLog::entries("\n" + minimalLine + "\n" + cut);
    EXPECT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.skipped, 1u);
    // A last line that is whole but lacks its newline is still a record.
    EXPECT_EQ(HistoryLog::entries(minimalLine.substr(0, minimalLine.size() - 1)).entries.size(), 1u);
}

// With the first argument false there is never a Speakers value. Otherwise counted comes when
// `tapped` is false, leftOut when both are true, and denied when `tapped` is true but `heard` is
// false; note() gives no text for leftOut.
TEST(HistoryEntry, Speakers) {
    using S = HistoryEntry::Speakers;
    for (bool tapped : {false, true})
        for (bool heard : {false, true}) EXPECT_FALSE(HistoryEntry::speakersFor(false, tapped, heard));
    EXPECT_EQ(HistoryEntry::speakersFor(true, false, true), S::counted);
    EXPECT_EQ(HistoryEntry::speakersFor(true, true, true), S::leftOut);
    EXPECT_EQ(HistoryEntry::speakersFor(true, true, false), S::denied);
    EXPECT_EQ(note(S::counted), "On speakers: their voice may count.");
    EXPECT_FALSE(note(S::leftOut));
    EXPECT_EQ(note(S::denied), "On speakers: their voice may count. The call app's sound never came through.");
    EXPECT_EQ(title(HistoryEntry::Kind::check), "Mic check");
}

// Frames divided by rate: 96000 / 48000 = 2. A zero, negative, NaN or infinite rate gives 0 rather
// than infinity or NaN.
TEST(HistoryEntry, SecondsOfFrames) {
    EXPECT_EQ(HistoryEntry::secondsOf(96000, 48000), 2);
    for (double rate :
         {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(HistoryEntry::secondsOf(96000, rate), 0) << rate;
}

// The time is local to the zone given, so 09:05:07Z reads 10-05-07 in Berlin (UTC+1 in March).
// Path separators, colons, line breaks and control bytes become '-', outer whitespace is trimmed,
// a blank name becomes "mic", and "a"×59 + " b" cut to 60 characters loses its trailing space.
TEST(HistoryEntry, FileNames) {
    const TimeZone berlin = *TimeZone::named("Europe/Berlin");
    const TimeZone utc = TimeZone::utc();
    const std::string hundred(100, 'a');
    std::string emoji; // 70 thumbs with skin tones: 8 bytes each
    for (int i = 0; i < 70; ++i) emoji += "👍🏽";
    std::string accents; // 100 "é" written as e + combining accent: 3 bytes each
    for (int i = 0; i < 100; ++i) accents += "e\xCC\x81";
    const struct {
        HistoryEntry::Kind kind;
        std::string mic;
        TimeZone zone;
        std::string name;
    } cases[] = {
        {HistoryEntry::Kind::call, "USB Mic", utc, "2025-03-01 09-05-07 Call - USB Mic"},
        {HistoryEntry::Kind::call, "USB Mic", berlin, "2025-03-01 10-05-07 Call - USB Mic"},
        {HistoryEntry::Kind::check, "Desk/Mic:1", utc, "2025-03-01 09-05-07 Check - Desk-Mic-1"},
        {HistoryEntry::Kind::recording, "a\\b", utc, "2025-03-01 09-05-07 Recording - a-b"},
        {HistoryEntry::Kind::check, "   ", utc, "2025-03-01 09-05-07 Check - mic"},
        {HistoryEntry::Kind::check, "", utc, "2025-03-01 09-05-07 Check - mic"},
        {HistoryEntry::Kind::check, "\t Mic \t", utc, "2025-03-01 09-05-07 Check - Mic"},
        {HistoryEntry::Kind::check, "Mic\r\nTwo", utc, "2025-03-01 09-05-07 Check - Mic-Two"},
        {HistoryEntry::Kind::check, "A\nB\u2028C\u0085D", utc, "2025-03-01 09-05-07 Check - A-B-C-D"},
        {HistoryEntry::Kind::check, std::string("A\0B\x1b", 4), utc, "2025-03-01 09-05-07 Check - A-B-"},
        {HistoryEntry::Kind::check, hundred, utc, "2025-03-01 09-05-07 Check - " + hundred.substr(0, 60)},
        {HistoryEntry::Kind::check, std::string(59, 'a') + " b", utc,
         "2025-03-01 09-05-07 Check - " + std::string(59, 'a')},
        // 60 characters of 8 bytes would be 480 bytes: held to 18 whole characters.
        {HistoryEntry::Kind::check, emoji, utc, "2025-03-01 09-05-07 Check - " + emoji.substr(0, 18 * 8)},
        {HistoryEntry::Kind::check, accents, utc, "2025-03-01 09-05-07 Check - " + accents.substr(0, 50 * 3)},
        {HistoryEntry::Kind::check, "Mic \xE2\x82", utc, "2025-03-01 09-05-07 Check - Mic \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string name = HistoryEntry::fileName(c.kind, c.mic, march1, c.zone);
        EXPECT_EQ(name, c.name) << c.mic;
        // The 4 bytes leave room for a dot and a three-letter extension within a 255-byte file
        // name.
        EXPECT_LE(name.size() + 4, 255u);
    }
}

// A free name is kept as is. A taken name gets " n" with n counting up from 2 past every taken
// form: "take" and "take 2" taken gives "take 3".
TEST(HistoryEntry, UniqueNames) {
    std::set<std::string> taken = {"take", "take 2"};
    const auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
    EXPECT_EQ(HistoryEntry::unique("free", isTaken), "free");
    EXPECT_EQ(HistoryEntry::unique("take", isTaken), "take 3");
    taken.insert("take 3");
    EXPECT_EQ(HistoryEntry::unique("take", isTaken), "take 4");
}

// A line may hold maxLineBytes bytes plus its newline. Here a line one byte over, 100 nested
// arrays, and a trailing run of NUL bytes with no newline each count as one skip.
TEST(HistoryLog, LinesTooLongOrTooDeepAreSkippedAndPiecesReadAsTheWhole) {
    const std::string good = HistoryLog::line(minimal(secondID, Date{0}, 1)).value();
    // A record padded with an unknown key to just within the cap still reads.
    const std::string longest = minimalWith(
        R"("kind")",
        "\"pad\":\"" + std::string(HistoryLog::maxLineBytes + 1 - minimalLine.size() - 9, 'x') + "\",\"kind\"");
    ASSERT_EQ(longest.size(), HistoryLog::maxLineBytes + 1);
    const std::string tooLong = std::string(HistoryLog::maxLineBytes + 1, '{') + "\n";
    const std::string deep =
        minimalWith(R"("kind")", "\"x\":" + std::string(100, '[') + std::string(100, ']') + ",\"kind\"");
    const std::string log = good + tooLong + longest + deep + std::string(3 * HistoryLog::maxLineBytes, '\0');
    const auto whole = HistoryLog::entries(log);
    EXPECT_EQ(whole.skipped, 3u);
    ASSERT_EQ(whole.entries.size(), 2u);
    // The good line starts at Date{0} and the padded line at march1, so the padded line comes
    // first when read newest first.
    EXPECT_EQ(whole.entries[0].id, firstID);

    // Fed in pieces cut anywhere, the log reads the same.
    for (const std::size_t piece : {std::size_t{1} << 10, std::size_t{7777}, HistoryLog::maxLineBytes + 3}) {
        HistoryLog::Reader reader;
        for (std::size_t at = 0; at < log.size(); at += piece) reader.feed(std::string_view(log).substr(at, piece));
        const auto read = reader.finish();
        EXPECT_EQ(read.skipped, whole.skipped) << piece;
        EXPECT_EQ(read.entries, whole.entries) << piece;
    }
}
