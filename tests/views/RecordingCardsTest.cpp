/*
 * Tests the words and widgets of history entries and the record button. Every entry starts at the
 * same morning and is read against a fixed afternoon in UTC with the en_US locale, so dates and
 * lengths come out the same on any machine. The EntryWords and RecordButtonContent tests check
 * pure text helpers and need no widgets. The LastEntryCard and RecordButton tests first start the
 * Qt application through qtApp(), then build real widgets, click them and count how often the
 * given callbacks run.
 */
#include "Talvane/views/RecordingCards.hpp"

#include "Talvane/recordings/Player.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TakePlayer.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "core/history/Words.hpp"
#include "tests/support/QtApp.hpp"
#include "tests/support/Widgets.hpp"

#include <QAccessible>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvane;

namespace {

// A fixed zone and locale keep the formatted times from following the machine's own settings.
const Calendar utc{TimeZone::utc()};
const Locale us = Locale::named("en_US");
constexpr double day = 86400;
// Day 100 at 15:00, so morning (11:32) falls on the same calendar day and shortWords calls it
// "Today".
const Date now{100 * day + 15 * 3600};               // 3 PM
const Date morning{100 * day + 11 * 3600 + 32 * 60}; // 11:32 AM the same day

const DeviceFacts usb{"usb", "USB Mic", Transport::usb, 48000, 1, false, true};

// The default of 31 seconds makes a subtitle end in "0:31"; the mic is always the USB one, whose
// name opens the subtitle.
HistoryEntry entry(HistoryEntry::Kind kind, double seconds = 31) {
    HistoryEntry e;
    e.kind = kind;
    e.start = morning;
    e.seconds = seconds;
    e.mic = usb;
    return e;
}

// A score with the given value and losses and no third part.
CallScore score(int value, std::vector<CallScore::Loss> losses = {}) {
    return {value, std::move(losses), std::nullopt};
}

using test::all;

// Unlike the panel test's helper, this keeps visible blocks with empty text too.
std::vector<std::string> visibleTexts(const QWidget& root) {
    std::vector<std::string> out;
    for (const TextBlock* t : all<TextBlock>(root))
        if (t->isVisibleTo(&root)) out.push_back(t->text().toStdString());
    return out;
}

} // namespace

TEST(EntryWords, TitlesSubtitlesAndLengths) {
    const HistoryEntry check = entry(HistoryEntry::Kind::check);
    EXPECT_EQ(EntryWords::title(check), "Mic check");
    EXPECT_EQ(EntryWords::symbol(check.kind), "waveform");
    // The subtitle joins the mic name, the short date words and the length with middle dots.
    EXPECT_EQ(EntryWords::subtitle(check, now, utc, us),
              "USB Mic \u00b7 " + shortWords(morning, now, utc, us) + " \u00b7 0:31");
    // The narrow no-break space (U+202F) before AM comes from the en_US time format.
    EXPECT_EQ(shortWords(morning, now, utc, us), "Today 11:32\u202fAM");

    HistoryEntry call = entry(HistoryEntry::Kind::call);
    call.app = "Zoom";
    EXPECT_EQ(EntryWords::title(call), "Call \u00b7 Zoom");
    EXPECT_EQ(EntryWords::symbol(call.kind), "phone.fill");
    EXPECT_EQ(EntryWords::title(entry(HistoryEntry::Kind::recording)), "Recording");
    EXPECT_EQ(EntryWords::symbol(HistoryEntry::Kind::recording), "record.circle");

    // Lengths round to whole seconds (59.5 gives 1:00, 0.4 gives 0:00), minutes never roll into
    // hours (3661 gives 61:01), and NaN, infinity and negative lengths all show as 0:00.
    const struct {
        double seconds;
        const char* text;
    } lengths[] = {{59.5, "1:00"}, {0.4, "0:00"},          {3661, "61:01"},
                   {125, "2:05"},  {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
                   {-3, "0:00"}};
    for (const auto& l : lengths) {
        const std::string subtitle = EntryWords::subtitle(entry(HistoryEntry::Kind::check, l.seconds), now, utc, us);
        // The length is whatever follows the subtitle's last space.
        EXPECT_EQ(subtitle.substr(subtitle.rfind(' ') + 1), l.text) << l.seconds;
    }
}

TEST(EntryWords, ScoreSpeakersNoteScoreLineAndPlayer) {
    using S = HistoryEntry::Speakers;
    HistoryEntry call = entry(HistoryEntry::Kind::call);
    // A call that is neither scored nor unfinished gets a dash; unfinished wins over that and
    // shows nothing; a score shows the chip.
    EXPECT_EQ(EntryWords::score(call), EntryWords::Score::dash);
    call.unfinished = true;
    EXPECT_EQ(EntryWords::score(call), EntryWords::Score::none);
    call.unfinished = false;
    call.score = score(72);
    EXPECT_EQ(EntryWords::score(call), EntryWords::Score::chip);

    // The note needs a score and a far side that may have counted.
    for (const auto& [speakers, scored, shown] : {std::tuple{std::optional(S::counted), true, true},
                                                  {std::optional(S::denied), true, true},
                                                  {std::optional(S::leftOut), true, false},
                                                  {std::optional<S>(), true, false},
                                                  {std::optional(S::counted), false, false}}) {
        // Each case builds a fresh call, so no speakers or score carries over from the one before.
        HistoryEntry e = entry(HistoryEntry::Kind::call);
        e.speakers = speakers;
        if (scored) e.score = score(80);
        const auto text = EntryWords::speakersNote(e);
        ASSERT_EQ(text.has_value(), shown);
        if (shown) {
            // Every shown case has speakers set, so dereferencing them here is sound; the note is
            // the one that note() gives for that value.
            EXPECT_EQ(*text, std::string(*note(*speakers)));
        }
    }

    // The lost points of a call, never of a memo; none when nothing was lost.
    EXPECT_EQ(EntryWords::scoreLine(call), std::nullopt);
    // A noise loss of 0.3 makes the line "Over the whole call. " followed by the score's own lost
    // words and a closing period.
    call.score = score(64, {{CallScore::Factor::noise, 0.3}});
    EXPECT_EQ(EntryWords::scoreLine(call), "Over the whole call. " + *call.score->lostWords() + ".");
    HistoryEntry memo = entry(HistoryEntry::Kind::recording);
    memo.score = call.score;
    EXPECT_EQ(EntryWords::scoreLine(memo), std::nullopt);
    EXPECT_EQ(EntryWords::closeLabel(call), "Close the call's score");
    EXPECT_EQ(EntryWords::closeLabel(memo), "Close the recording");

    // A player needs both a file and a strip: the file alone is not enough.
    EXPECT_FALSE(EntryWords::hasPlayer(memo));
    memo.file = "/tmp/memo.m4a";
    EXPECT_FALSE(EntryWords::hasPlayer(memo));
    memo.strip = TakeOverview{};
    EXPECT_TRUE(EntryWords::hasPlayer(memo));
}

// Without a note, Record is enabled with its help text. A note disables Record and becomes its
// tooltip. Stop stays enabled even with a note, and minutes keep counting past 60 (3725 s gives
// 62:05).
TEST(RecordButtonContent, StopsAlwaysStartsOnlyWithoutANote) {
    const std::optional<std::string> busy = "Finish the check first";
    const struct {
        bool recording;
        std::optional<int> seconds;
        std::optional<std::string> note;
        RecordButtonContent expected;
    } cases[] = {
        {false, std::nullopt, std::nullopt, {"Record", "record.circle", true, "Record this mic until you press Stop"}},
        {false, std::nullopt, busy, {"Record", "record.circle", false, *busy}},
        {true, 125, busy, {"Stop 2:05", "stop.fill", true, "Stop and keep the recording"}},
        {true, std::nullopt, std::nullopt, {"Stop 0:00", "stop.fill", true, "Stop and keep the recording"}},
        {true, 3725, std::nullopt, {"Stop 62:05", "stop.fill", true, "Stop and keep the recording"}},
    };
    // The title labels a failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(RecordButtonContent::make(c.recording, c.seconds, c.note), c.expected) << c.expected.title;
}

TEST(LastEntryCard, ShowsThePiecesTheRecordHasAndCallsItsActions) {
    talvane::test::qtApp();
    Playback playback;
    int shown = 0;
    PanelActions actions;
    actions.showRecordings = [&] { ++shown; };
    LastEntryCard card(playback, actions);
    card.resize(520, 300);

    // A scored call on speakers without its audio: header, lost points and the note, no player.
    HistoryEntry call = entry(HistoryEntry::Kind::call);
    call.app = "Zoom";
    call.score = score(64, {{CallScore::Factor::noise, 0.3}});
    call.speakers = HistoryEntry::Speakers::counted;
    int closed = 0;
    // set takes the entry, an optional note that holds the player back, the close action and the
    // time the subtitle is read against.
    card.set(
        call, std::nullopt, [&] { ++closed; }, now);
    const auto texts = visibleTexts(card);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Call \u00b7 Zoom"), texts.end());
    // The expected line goes through keepingNumbers, as the card's text block shows it.
    const std::string shownLine =
        TextBlock::keepingNumbers(QString::fromStdString(*EntryWords::scoreLine(call))).toStdString();
    EXPECT_NE(std::find(texts.begin(), texts.end(), shownLine), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "On speakers: their voice may count."), texts.end());
    // The player view is always there, only hidden when the entry has no file and strip.
    ASSERT_EQ(all<TakePlayerView>(card).size(), 1u);
    EXPECT_FALSE(all<TakePlayerView>(card)[0]->isVisibleTo(&card));
    ASSERT_EQ(all<ScoreChip>(card).size(), 1u);
    EXPECT_TRUE(all<ScoreChip>(card)[0]->isVisibleTo(&card));

    // The close button is taken to be the first icon button in the card.
    IconButton* close = all<IconButton>(card).front();
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close the call's score"));
    close->click();
    EXPECT_EQ(closed, 1);
    StyledButton* recordings = nullptr;
    for (StyledButton* b : all<StyledButton>(card))
        if (b->text() == QStringLiteral("All recordings")) recordings = b;
    ASSERT_NE(recordings, nullptr);
    EXPECT_EQ(recordings->leadingSymbol(), "list.bullet");
    recordings->click();
    EXPECT_EQ(shown, 1);

    // The header reads as one element.
    EntryHeader* header = all<EntryHeader>(card).front();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(accessible, nullptr);
    // No accessible children: the header's pieces are read as the one name below, which ends with
    // the score as "call score 64".
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(),
              "Call \u00b7 Zoom, " + EntryWords::subtitle(call, now) + ", call score 64");

    // A memo with its audio: the player, the memo's close label, its red symbol; no score line.
    HistoryEntry memo = entry(HistoryEntry::Kind::recording);
    memo.score = call.score;
    memo.file = "/tmp/memo.m4a";
    // Giving the memo a strip as well as a file makes hasPlayer true, so the player shows.
    memo.strip = TakeOverview{{{0.5f, 0.1f, false}}, 31};
    card.set(
        memo, std::string("Stop the check to play"), [] {}, now);
    EXPECT_TRUE(all<TakePlayerView>(card)[0]->isVisibleTo(&card));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close the recording"));
    // The header's symbol follows the entry kind, so a memo shows record.circle.
    EXPECT_EQ(all<SymbolView>(*header).front()->symbol(), "record.circle");
    const auto memoTexts = visibleTexts(card);
    EXPECT_EQ(std::find(memoTexts.begin(), memoTexts.end(), shownLine), memoTexts.end());

    // Unscored: a dash with its help; unfinished: nothing at all.
    HistoryEntry quiet = entry(HistoryEntry::Kind::call);
    card.set(
        quiet, std::nullopt, [] {}, now);
    // An unscored, finished call hides the chip and shows the dash in its place.
    EXPECT_FALSE(all<ScoreChip>(card)[0]->isVisibleTo(&card));
    // Counts the visible dashes and checks that each carries the shared no-score help as its
    // tooltip.
    auto dashes = [&] {
        int n = 0;
        for (const NoScoreDash* d : all<NoScoreDash>(card))
            if (d->isVisibleTo(&card)) {
                EXPECT_EQ(d->toolTip(), QString::fromUtf8(EntryWords::noScoreHelp));
                ++n;
            }
        return n;
    };
    EXPECT_EQ(dashes(), 1);
    {
        // The dash's ink sits in the middle of a chip's box, where a score's digits would.
        NoScoreDash* dash = all<NoScoreDash>(card)[0];
        // The dash takes exactly the chip's box, so swapping one for the other does not move the
        // row.
        EXPECT_EQ(dash->size(), QSize(static_cast<int>(ScoreChip::boxWidth), static_cast<int>(ScoreChip::boxHeight)));
        QImage image(dash->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        dash->render(&image);
        // Weights each pixel row by its alpha; rows / weight is the ink's mean row, which for a
        // box 20 pixels tall should land within one pixel of 10.
        double weight = 0, rows = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double a = qAlpha(image.pixel(x, y));
                weight += a;
                rows += a * (y + 0.5);
            }
        ASSERT_GT(weight, 0);
        EXPECT_NEAR(rows / weight, image.height() / 2.0, 1.0);
    }
    // Unfinished gives Score::none, so not even the dash shows.
    quiet.unfinished = true;
    card.set(
        quiet, std::nullopt, [] {}, now);
    EXPECT_EQ(dashes(), 0);
}

TEST(RecordButton, PressingTogglesAndANoteHoldsANewMemoBack) {
    talvane::test::qtApp();
    int toggled = 0;
    RecordButton record([&] { ++toggled; });
    record.button().click();
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(record.button().leadingSymbol(), "record.circle");

    // Not recording with a note: the button is disabled, so the click below leaves the count at 1.
    record.set(false, std::nullopt, std::string("Finish the check first"));
    EXPECT_FALSE(record.button().isEnabled());
    EXPECT_EQ(record.button().toolTip(), QStringLiteral("Finish the check first"));
    record.button().click();
    EXPECT_EQ(toggled, 1);

    // Stopping is never held back by a note, so the same note leaves the button enabled.
    record.set(true, 125, std::string("Finish the check first"));
    EXPECT_TRUE(record.button().isEnabled());
    EXPECT_EQ(record.button().text(), QStringLiteral("Stop 2:05"));
    const int stopWidth = record.sizeHint().width();
    // The width for 3:08 equals the width for 2:05, so the button does not resize as the seconds
    // tick.
    record.set(true, 188, std::nullopt); // the digits take the same room as they count
    EXPECT_EQ(record.sizeHint().width(), stopWidth);
    record.button().click();
    EXPECT_EQ(toggled, 2);
}
