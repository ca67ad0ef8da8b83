/*
 * Tests the recordings window's parts. RecordingsWords holds the pure wording helpers: status
 * notes, trash labels, folder and size text, and middle cutting. RecordingsView builds its list
 * from RecordingsValues, RecordingsWindow reuses one window that follows the model, and
 * WindowFrame saves and restores the window's frame. Widget tests call test::qtApp before building
 * anything. The window tests also get a model from ModelFixture, whose store keeps the saved frame
 * from one window to the next. The helpers at the top build HistoryEntry values and count visible
 * TextBlocks by their exact text.
 */
#include "Talvane/views/RecordingsWindow.hpp"

#include "Talvane/recordings/Archive.hpp"
#include "Talvane/recordings/Player.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/TakePlayer.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/WindowFrame.hpp"
#include "tests/Talvane/app/ModelFixture.hpp"
#include "tests/support/QtApp.hpp"
#include "tests/support/Widgets.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace talvane;

// Rectangles in failure messages as WIDTHxHEIGHT+X+Y.
std::string describe(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.x()) + "+" +
           std::to_string(rect.y());
}
// gtest calls this overload when it prints a QRect in a failed expectation, so the rectangles in
// the WindowFrame cases read as WIDTHxHEIGHT+X+Y.
void PrintTo(const QRect& rect, std::ostream* out) { *out << describe(rect); }

namespace {

using Kind = HistoryEntry::Kind;
// The mic given to every entry built by entry().
const DeviceFacts usb{"usb", "USB Mic", Transport::usb, 48000, 1, false, true};

// Each call draws a fresh random id, so two entries built with the same arguments are still
// distinct. That lets the missing set and the trash callbacks tell them apart. Start, length and
// mic are fixed.
HistoryEntry entry(Kind kind, std::optional<std::string> file, std::optional<bool> unfinished = std::nullopt) {
    HistoryEntry e;
    e.id = Uuid::random();
    e.kind = kind;
    e.start = Date{1000};
    e.seconds = 31;
    e.mic = usb;
    e.file = std::move(file);
    e.unfinished = unfinished;
    return e;
}

TEST(RecordingsWords, StatusNoteAndTrashLabelFollowWhatIsLeftOfTheAudio) {
    struct Case {
        HistoryEntry entry;
        bool missing;
        std::optional<std::string> note;
        std::string trash;
    };
    const std::string kept = "Move the audio to the Trash";
    const std::string drop = "Remove from the list";
    // The note depends on the kind, on whether a file is named, on whether it is in the missing
    // set, and on the unfinished flag. A call without a file reads "Not recorded", but a check or
    // recording without one reads "Audio deleted". An unfinished take whose audio is present gets
    // the long note and keeps the Trash label; without usable audio it is only "Unfinished".
    const Case cases[] = {
        {entry(Kind::call, std::nullopt), false, "Not recorded", drop},
        {entry(Kind::call, "/r/call.m4a"), true, "Audio deleted", drop},
        {entry(Kind::call, "/r/call.m4a"), false, std::nullopt, kept},
        {entry(Kind::check, std::nullopt), false, "Audio deleted", drop},
        {entry(Kind::recording, std::nullopt), false, "Audio deleted", drop},
        {entry(Kind::recording, "/r/memo.caf", true), false,
         "Unfinished: Talvane ended while it recorded; kept up to then", kept},
        {entry(Kind::recording, "/r/memo.caf", true), true, "Unfinished", drop},
        {entry(Kind::call, std::nullopt, true), false, "Unfinished", drop},
    };
    for (const Case& c : cases) {
        std::set<Uuid> missing;
        // Listing the id as missing makes hasFile false even though a file is named, as in the
        // second case.
        if (c.missing) missing.insert(c.entry.id);
        // One hasFile value feeds both statusNote and trashLabel, so the note and the button label
        // agree on whether audio is left.
        const bool hasFile = RecordingsWords::hasFile(c.entry, missing);
        EXPECT_EQ(RecordingsWords::statusNote(c.entry, hasFile), c.note) << name(c.entry.kind);
        EXPECT_EQ(RecordingsWords::trashLabel(hasFile), c.trash) << name(c.entry.kind);
    }
}

TEST(RecordingsWords, PlayerNamesTheKindAndFallsBackToAnEmptyOverview) {
    EXPECT_EQ(RecordingsWords::playerWhat(Kind::check), "this mic check");
    EXPECT_EQ(RecordingsWords::playerWhat(Kind::call), "this call");
    EXPECT_EQ(RecordingsWords::playerWhat(Kind::recording), "this recording");

    HistoryEntry check = entry(Kind::check, "/r/check.m4a");
    check.seconds = 12.5;
    // With no strip stored, the overview has no bins and takes its duration from the entry's own
    // seconds (12.5 here).
    const TakeOverview bare = RecordingsWords::overview(check);
    EXPECT_TRUE(bare.bins.empty());
    EXPECT_DOUBLE_EQ(bare.duration, 12.5);
    // Once a strip is stored it comes back unchanged: its duration of 3 wins over the entry's 12.5
    // seconds.
    check.strip = TakeOverview{{{0.5F, 0.1F, false}}, 3};
    EXPECT_EQ(RecordingsWords::overview(check), *check.strip);
}

TEST(RecordingsWords, FolderLineAbbreviatesHomeAndSaysWhenThereIsNoFolder) {
    struct Case {
        std::optional<std::string> folder;
        std::string home;
        std::string place;
    };
    // Home is shortened only at a path boundary, so "/home/annabel" keeps its full form under home
    // "/home/ann". A trailing slash on home is ignored, home itself becomes "~", and a home of "/"
    // leaves absolute paths as they are.
    const Case cases[] = {
        {std::nullopt, "/home/ann", "No folder"},
        {"/home/ann/Documents/Talvane/recordings", "/home/ann", "~/Documents/Talvane/recordings"},
        {"/home/ann/Music", "/home/ann/", "~/Music"},
        {"/home/ann", "/home/ann", "~"},
        {"/home/annabel/Music", "/home/ann", "/home/annabel/Music"}, // a sibling sharing the prefix
        {"/srv/audio", "/home/ann", "/srv/audio"},
        {"/srv/audio", "/", "/srv/audio"},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordingsWords::place(c.folder, c.home), c.place) << c.home;

    // With no folder and 0 bytes, the line reads "Kept in No folder · " plus the zero size text
    // and a full stop.
    EXPECT_EQ(RecordingsWords::folderLine(std::nullopt, 0, "/home/ann"),
              "Kept in No folder \u00b7 " + RecordingsWords::sizeText(0) + ".");
    EXPECT_EQ(RecordingsWords::sizeText(1500000), "1.5\u00a0MB"); // never split from its unit
    EXPECT_EQ(RecordingsWords::sizeText(0), "0\u00a0bytes");
    // Negative sizes print the same as zero.
    EXPECT_EQ(RecordingsWords::sizeText(-5), RecordingsWords::sizeText(0));
}

TEST(RecordingsWords, LongTextIsCutInTheMiddleToTwoLines) {
    // Fonts and font metrics need a Qt application to exist.
    test::qtApp();
    const QFont font = Theme::captionFont();
    const QString shortText = QStringLiteral("Kept in ~/Music \u00b7 2 MB.");
    // Text that already fits within two lines at 400 pixels is returned untouched.
    EXPECT_EQ(RecordingsWords::middleCut(shortText, font, 400, 2), shortText);

    QString path = QStringLiteral("Kept in ~/");
    // Forty "folderN/" segments make several hundred characters, far more than two lines at 300
    // pixels.
    for (int i = 0; i < 40; ++i) path += QStringLiteral("folder%1/").arg(i);
    path += QStringLiteral("end \u00b7 2 MB.");
    const double width = 300;
    const QString cut = RecordingsWords::middleCut(path, font, width, 2);
    // The cut keeps the head and the tail of the text and puts a horizontal ellipsis (U+2026) in
    // between.
    ASSERT_NE(cut, path);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Kept in ~/folder0/")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("end \u00b7 2 MB.")));
    EXPECT_TRUE(cut.contains(QChar(0x2026)));
    // Two full lines: neither a third line nor room for many more characters.
    const QFontMetrics metrics(font);
    // When wrapped anywhere at the given width, the cut text must take at most two line spacings.
    EXPECT_LE(metrics.boundingRect(QRect(0, 0, int(width), 1000), Qt::TextWrapAnywhere, cut).height(),
              2 * metrics.lineSpacing());
    // It must also be wider than one and a half lines, so the cut removes no more than it has to.
    EXPECT_GT(metrics.horizontalAdvance(cut), 1.5 * width);
}

using test::all;

// Counts only blocks whose text matches exactly and that are visible relative to the view, so
// hidden placeholders and notes are not counted.
int visibleText(const QWidget& view, const QString& text) {
    int count = 0;
    for (const TextBlock* block : all<TextBlock>(view))
        if (block->text() == text && block->isVisibleTo(&view)) ++count;
    return count;
}

TEST(RecordingsView, CardsOfferAPlayerOnlyWhileTheAudioIsThere) {
    test::qtApp();
    Playback playback;
    std::vector<HistoryEntry> trashed;
    // The third argument collects every entry whose trash button is clicked; the last callback
    // does nothing here.
    RecordingsView view(
        playback, {}, [&](const HistoryEntry& e) { trashed.push_back(e); }, [] {});
    view.resize(600, 560);

    // With no entries, the placeholder shows once.
    view.set({}, Date{2000});
    EXPECT_EQ(visibleText(view, QStringLiteral("No recordings yet")), 1);

    const HistoryEntry kept = entry(Kind::recording, "/r/memo.m4a");
    const HistoryEntry gone = entry(Kind::call, "/r/call.m4a");
    const HistoryEntry notRecorded = entry(Kind::call, std::nullopt);
    RecordingsValues values;
    values.entries = {kept, gone, notRecorded};
    // The gone entry names a file but is listed as missing, so it is treated as having no audio.
    values.missing = {gone.id};
    values.folder = "/nowhere/recordings";
    values.trashError = "Couldn't move it to the Trash: no trash here.";
    view.set(values, Date{2000});

    EXPECT_EQ(visibleText(view, QStringLiteral("No recordings yet")), 0);
    const auto players = all<TakePlayerView>(view);
    // Only the entry whose audio is present gets a player.
    ASSERT_EQ(players.size(), 1U);
    // The play label names the kind, using the same words as playerWhat.
    EXPECT_EQ(players.front()->playLabel().contains(QStringLiteral("this recording")), true);
    EXPECT_EQ(visibleText(view, QStringLiteral("Audio deleted")), 1);
    EXPECT_EQ(visibleText(view, QStringLiteral("Not recorded")), 1);
    EXPECT_EQ(visibleText(view, QString::fromStdString(*values.trashError)), 1);

    // The trash buttons are in list order and remove their own entry.
    std::vector<IconButton*> trash;
    // Trash buttons are found by their accessible name, which is one of the two trash labels.
    for (IconButton* button : all<IconButton>(view))
        if (button->accessibleName() == QStringLiteral("Remove from the list") ||
            button->accessibleName() == QStringLiteral("Move the audio to the Trash"))
            trash.push_back(button);
    ASSERT_EQ(trash.size(), 3U);
    int removable = 0;
    for (IconButton* button : trash) {
        // The name is read after the click: two of the three entries have no audio, so two buttons
        // offer removal from the list.
        button->click();
        if (button->accessibleName() == QStringLiteral("Remove from the list")) ++removable;
    }
    EXPECT_EQ(removable, 2);
    // Each click hands its own entry to the callback. Comparing as a set checks that each entry
    // was passed exactly once.
    ASSERT_EQ(trashed.size(), 3U);
    EXPECT_EQ((std::set<Uuid>{trashed[0].id, trashed[1].id, trashed[2].id}),
              (std::set<Uuid>{kept.id, gone.id, notRecorded.id}));

    // The footer stays when the list empties.
    values.entries.clear();
    // Emptying the list removes every player and brings back the placeholder, while the trash
    // error in the footer stays.
    view.set(values, Date{2000});
    EXPECT_TRUE(all<TakePlayerView>(view).empty());
    EXPECT_EQ(visibleText(view, QStringLiteral("No recordings yet")), 1);
    EXPECT_EQ(visibleText(view, QString::fromStdString(*values.trashError)), 1);
}

class RecordingsWindowTest : public talvane::testing::ModelFixture {
protected:
    // The Qt application is created before the fixture's set-up and make(), so any widget they
    // build finds it.
    void SetUp() override {
        test::qtApp();
        ModelFixture::SetUp();
        make();
    }
};

TEST_F(RecordingsWindowTest, ShowingAgainBringsBackTheSameWindowToldAgainstThatDay) {
    Date today{100 * 86400.0};
    // The clock lambda captures today by reference, so a later change to today is seen on the next
    // show().
    RecordingsWindow recordings(model, {}, [&] { return today; });
    // No window exists until the first show().
    EXPECT_EQ(recordings.window(), nullptr);

    recordings.show();
    QWidget* window = recordings.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Recordings"));
    EXPECT_EQ(window->minimumSize(), QSize(480, 320));
    // show() reads the day from the clock given here.
    EXPECT_EQ(recordings.view()->now(), today);
    EXPECT_TRUE(recordings.view()->values().entries.empty());

    // While it is open the window follows the archive...
    ASSERT_TRUE(model->archive);
    const HistoryEntry call = entry(Kind::call, std::nullopt);
    // Recording into the archive updates the open view at once, with no event processing in
    // between.
    model->archive->record(call);
    ASSERT_EQ(recordings.view()->values().entries.size(), 1U);
    EXPECT_EQ(recordings.view()->values().entries.front().id, call.id);
    // An archive update does not read the clock again; the day stays the one read at show().
    EXPECT_EQ(recordings.view()->now(), today);

    // ...and closing only hides it: days later the same window comes back,
    // its day words told against the new day.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Three days later. The next show() reads the clock again, so the view's day words are told
    // against the new day.
    today = Date{today.sinceReference + 3 * 86400.0};
    recordings.show();
    // The same pointer comes back, so close() hid the window instead of destroying it.
    EXPECT_EQ(recordings.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(recordings.view()->now(), today);
}

TEST_F(RecordingsWindowTest, ThePlayNoteFollowsCallsAndMemosWhileTheWindowIsUp) {
    addMic("desk", "Desk Mic");
    // The desk mic is in the world before the window opens, so the call started later is on a
    // known mic.
    model->worldChanged(worldOf({"desk"}));
    // This window is built without a clock argument.
    RecordingsWindow recordings(model, {});
    recordings.show();
    // The window reads the model again once the change is stored.
    const auto note = [&] {
        // The change reaches the window only after queued events are processed, so every read
        // flushes them first.
        QCoreApplication::processEvents();
        return recordings.view()->values().note;
    };
    EXPECT_EQ(note(), std::nullopt);
    // A call on the desk mic asks that playback wait for the call to end.
    model->worldChanged(worldOf({"desk"}, {callOn("desk")}));
    EXPECT_EQ(note(), "Play after the call");
    model->worldChanged(worldOf({"desk"}));
    EXPECT_EQ(note(), std::nullopt);
    // A requested memo gives the same kind of note, worded for the recording.
    model->memoRequested.set(true);
    EXPECT_EQ(note(), "Play after the recording");
    model->memoRequested.set(false);
    EXPECT_EQ(note(), std::nullopt);
}

TEST(WindowFrame, OnlyAWholeFrameThatIsStillOnTheScreensComesBack) {
    using nlohmann::json;
    // Two screens side by side; the right one is shorter (1024 against 1080 pixels).
    const QList<QRect> twoScreens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QSize minimum(480, 320);
    struct Case {
        const char* what;
        json stored;
        std::optional<QRect> frame;
    };
    // Numbers must be exact integers within int range, and width and height must be positive;
    // text, fractions, non-objects and missing fields are rejected. A frame smaller than the
    // minimum is grown where it stands: 100x80 at (10,20) becomes 480x320. The grown frame must
    // lie wholly on the union of the screens. So 10x10 at (1900,900) fails once grown to 480x320,
    // because it reaches y 1220, below both screens. The gap case spans y 600 to 1050, below the
    // right screen's 1024 bottom.
    const std::vector<Case> cases{
        {"as saved", {{"x", 100}, {"y", 50}, {"width", 700}, {"height", 600}}, QRect(100, 50, 700, 600)},
        {"across two screens", {{"x", 1500}, {"y", 100}, {"width", 800}, {"height", 600}}, QRect(1500, 100, 800, 600)},
        {"grown to the minimum", {{"x", 10}, {"y", 20}, {"width", 100}, {"height", 80}}, QRect(10, 20, 480, 320)},
        {"off every screen", {{"x", 4000}, {"y", 100}, {"width", 600}, {"height", 560}}, std::nullopt},
        {"partly off the left edge", {{"x", -50}, {"y", 100}, {"width", 600}, {"height", 560}}, std::nullopt},
        // Below the smaller screen, beside the taller one: on no screen at all.
        {"in the gap under a smaller screen", {{"x", 2000}, {"y", 600}, {"width", 600}, {"height", 450}}, std::nullopt},
        {"grown past the screen's edge", {{"x", 1900}, {"y", 900}, {"width", 10}, {"height", 10}}, std::nullopt},
        {"not an object", json::array({1, 2, 3, 4}), std::nullopt},
        {"a field missing", {{"x", 100}, {"y", 50}, {"width", 700}}, std::nullopt},
        {"a fraction", {{"x", 100.5}, {"y", 50}, {"width", 700}, {"height", 600}}, std::nullopt},
        {"a number as text", {{"x", "100"}, {"y", 50}, {"width", 700}, {"height", 600}}, std::nullopt},
        {"no width", {{"x", 100}, {"y", 50}, {"width", 0}, {"height", 600}}, std::nullopt},
        {"a negative height", {{"x", 100}, {"y", 50}, {"width", 700}, {"height", -600}}, std::nullopt},
        {"beyond any coordinate", {{"x", 100}, {"y", 50}, {"width", 5000000000LL}, {"height", 600}}, std::nullopt},
        {"a huge unsigned number",
         {{"x", 18446744073709551615ULL}, {"y", 50}, {"width", 700}, {"height", 600}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFrame::restored(c.stored, minimum, twoScreens), c.frame) << c.what;
    }
    // No stored value restores nothing.
    EXPECT_EQ(WindowFrame::restored(std::nullopt, minimum, twoScreens), std::nullopt);
    // With no screens, even a plain frame is not restored.
    EXPECT_EQ(WindowFrame::restored(json{{"x", 0}, {"y", 0}, {"width", 600}, {"height", 560}}, minimum, {}),
              std::nullopt);
    // What is written reads back as the same frame.
    const QRect frame(-200, 30, 640, 480);
    // fromJSON alone does no screen check, so a frame at a negative x still reads back as written.
    EXPECT_EQ(WindowFrame::fromJSON(WindowFrame::toJSON(frame)), frame);
}

TEST_F(RecordingsWindowTest, AFrameLeftByTheUserIsWhereTheNextRunOpensTheWindow) {
    // The settings key under which the window's frame is stored.
    const std::string key(Settings::Keys::recordingsWindowFrame);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred on the screen at its first size (give or take the frame's own
    // border, which is only known once the window is shown).
    const auto centred = [&](const QWidget& window) {
        // Centred means the first size of 600x560 and a frame centre within 4 pixels (Manhattan
        // distance) of the available screen centre.
        return window.size() == QSize(600, 560) &&
               (window.frameGeometry().center() - screen.center()).manhattanLength() <= 4;
    };
    // A missing key is passed on as JSON null.
    const auto stored = [&] { return WindowFrame::fromJSON(store->object(key).value_or(nullptr)); };

    // The first run centres the window; where the user leaves it is kept.
    QRect left;
    {
        RecordingsWindow first(model, {});
        first.show();
        QWidget* window = first.window();
        EXPECT_TRUE(centred(*window)) << describe(window->frameGeometry());
        left = QRect(screen.topLeft() + QPoint(30, 20), QSize(520, 400));
        // Moving the window does not store the frame at once; qWaitFor polls until the deferred
        // write lands.
        window->setGeometry(left);
        // A move is written once the window has stood still...
        EXPECT_TRUE(QTest::qWaitFor([&] { return stored() == left; })) << describe(stored().value_or(QRect()));
        // ...and closing writes the frame at once.
        left.translate(15, 10);
        window->setGeometry(left);
        // Closing writes the moved frame right away, with no waiting before the check.
        window->close();
        EXPECT_EQ(stored(), left);
    }
    // A later run, with the same settings, opens it there.
    {
        RecordingsWindow second(model, {});
        second.show();
        // A new window reading the same store opens exactly where the last one was left, at the
        // size the user gave it.
        EXPECT_EQ(second.window()->geometry(), left);
        EXPECT_EQ(second.window()->minimumSize(), QSize(480, 320));
        // Quitting with the window open keeps where it was last put.
        left.translate(5, 5);
        // No close here: leaving the scope destroys the window, and the check after the scope
        // shows that this too stores the frame.
        second.window()->setGeometry(left);
    }
    EXPECT_EQ(stored(), left);
    // A frame that is garbled or no longer on any screen is not used: the
    // window is centred as on a first run. One too small is grown to the
    // minimum where it stood.
    for (const auto& [what, value] : std::vector<std::pair<const char*, nlohmann::json>>{
             {"garbled", "600x560+10+10"},
             {"off screen", WindowFrame::toJSON(QRect(screen.right() + 200, screen.top(), 600, 560))}}) {
        // Both a string that is not a JSON object and a frame beyond the screen's right edge are
        // ignored, so the window opens centred.
        store->set(key, value);
        RecordingsWindow recordings(model, {});
        recordings.show();
        EXPECT_TRUE(centred(*recordings.window())) << what << " " << describe(recordings.window()->frameGeometry());
    }
    const QRect small(screen.topLeft() + QPoint(5, 5), QSize(100, 90));
    // A 100x90 frame stays at its top-left corner but is grown to the 480x320 minimum.
    store->set(key, WindowFrame::toJSON(small));
    RecordingsWindow recordings(model, {});
    recordings.show();
    EXPECT_EQ(recordings.window()->geometry(), QRect(small.topLeft(), QSize(480, 320)));
}

} // namespace
