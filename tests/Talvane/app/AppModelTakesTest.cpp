/*
 * Tests how the recorder keeps microphone takes and how AppModel plays, seeks, exports and
 * compares them. Takes enter through recorder().addTake, and the model's micTakes, player state
 * and checkResult follow each addition. A world with a caller, or toggleRecording, blocks
 * playback, and a call also blocks export. The fixture supplies a fake clock, a directory, report
 * lines and helpers such as caller(), endCall() and settledCall().
 */
#include "tests/Talvane/app/RecordingFixture.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"
#include "tests/support/CheckResults.hpp"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using AppModelTakesTest = testing::RecordingFixture;

// A one-second take of the microphone with that uid.
Recording takeOf(const std::string& uid) {
    // 8000 samples at 8000 Hz on one channel make exactly one second, which the seek and export
    // checks below rely on.
    DeviceFacts device{uid, uid + " Mic", Transport::usb, 8000, 1, false, true};
    return Recording{std::vector<std::int16_t>(8000, 500), 8000, device};
}

// Cases: with four microphones only the last three are kept; a repeated A moves to newest instead
// of taking a second slot; a microphone checked twice is kept once.
TEST_F(AppModelTakesTest, TheNewestTakesOfTheLastThreeMicrophonesAreKept) {
    const struct {
        std::vector<std::string> checked;
        std::vector<std::string> order;
    } cases[] = {
        {{"A", "B", "C", "D"}, {"B", "C", "D"}},
        {{"A", "B", "A"}, {"B", "A"}},
        {{"C", "C"}, {"C"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a model that keeps no takes.
        make();
        for (const auto& uid : c.checked) model->recorder().addTake(takeOf(uid));
        EXPECT_EQ(model->recorder().takeOrder(), c.order);
        std::vector<std::string> kept;
        // kept is compared with the sorted expectation, so micTakes is expected to list its uids
        // in sorted order, not in take order.
        for (const auto& [uid, take] : model->micTakes.peek()) kept.push_back(uid);
        std::vector<std::string> expected = c.order;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(AppModelTakesTest, ATakePlaysStopsResumesAndIsNotResumedOnceReplaced) {
    make();
    model->worldChanged(worldWith({}));
    model->recorder().addTake(takeOf("A"));
    const Playback& state = model->player().state();

    model->playTake("A");
    EXPECT_TRUE(state.playing());
    EXPECT_EQ(state.key(), "A");
    // 0.4 s of clock time should carry the position past 0.3 once the player ticks.
    clock->advance(0.4);
    // The position follows the player's clock at its next tick.
    EXPECT_TRUE(eventually([&] { return state.position() > 0.3; }));
    model->playTake("A");
    EXPECT_FALSE(state.playing()) << "a second press stops";
    // Pausing keeps the position; the next press resumes from that exact value rather than from
    // zero.
    const double kept = state.position();
    model->playTake("A");
    EXPECT_DOUBLE_EQ(state.position(), kept) << "and the next resumes there";

    // A newer take for the same uid replaces the old one, which stops playback, clears the key and
    // rewinds to zero.
    model->recorder().addTake(takeOf("A"));
    EXPECT_FALSE(state.playing());
    EXPECT_FALSE(state.key());
    EXPECT_EQ(state.position(), 0);

    // Unknown keys play nothing; a seek of a take that does not play parks there.
    model->playTake("nobody");
    EXPECT_FALSE(state.playing());
    // Seeking to 5 s in a one-second take is clamped to 1 s and sets the key without starting
    // playback.
    model->seekTake("A", 5);
    EXPECT_EQ(state.key(), "A");
    EXPECT_DOUBLE_EQ(state.position(), 1) << "held to the take's length";
}

// During a call neither playback nor export happens, and the save-path callback is never asked;
// during a recording playback stays blocked, but export goes ahead.
TEST_F(AppModelTakesTest, NothingPlaysDuringACallOrAMemoAndNoExportDuringACall) {
    make();
    model->worldChanged(worldWith({}));
    model->recorder().addTake(takeOf("A"));
    std::vector<std::string> asked;
    // Records each proposed name and always answers with one path in the fixture's dir, so the
    // test can tell whether export was even attempted.
    model->askForSavePath = [&](const std::string& proposed) -> std::optional<std::string> {
        asked.push_back(proposed);
        return dir + "/export.wav";
    };

    model->worldChanged(worldWith({caller()}));
    EXPECT_EQ(model->playNote(), "Play after the call");
    model->playTake("A");
    EXPECT_FALSE(model->player().state().playing());
    model->saveTake("A");
    EXPECT_TRUE(asked.empty());

    endCall();
    model->toggleRecording();
    EXPECT_EQ(model->playNote(), "Play after the recording");
    model->playTake("A");
    EXPECT_FALSE(model->player().state().playing());
    model->saveTake("A");
    // The proposed file name is built from the take's device name, here "A Mic".
    ASSERT_EQ(asked, std::vector<std::string>{"Mic check A Mic.wav"});

    const std::string exported = dir + "/export.wav";
    std::string facts;
    // soxi prints one fact per flag (file type, sample count, sample rate and bit depth), and the
    // four outputs are joined into four lines.
    for (const char* flag : {"-t", "-s", "-r", "-b"})
        facts += testing::output(std::string("soxi ") + flag + " '" + exported + "'");
    // 8000 samples at 8000 Hz match the one-second take, written as 16-bit WAV.
    EXPECT_EQ(facts, "wav\n8000\n8000\n16\n") << "type, samples, rate and bits";
    const auto downloads = reportLines("download");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]["take"], "A Mic");
}

TEST_F(AppModelTakesTest, AKeyNamesAnEntryFileBeforeATake) {
    make(true);
    settledCall(5);
    endCall();
    // After a settled call has ended, the archive's first entry is expected to name a file.
    const auto entry = model->archive->entries().front();
    ASSERT_TRUE(entry.file);
    // Looking up that file name returns the same entry, while a microphone uid such as usbmic is
    // not an entry key and yields nothing.
    EXPECT_EQ(model->recorder().entryForKey(*entry.file), entry);
    EXPECT_FALSE(model->recorder().entryForKey("usbmic"));
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// A 48000 Hz mono device; alive defaults to true, so only C below is a dead device.
DeviceFacts deviceOf(const std::string& uid, Transport transport, bool alive = true) {
    return DeviceFacts{uid, uid + " Mic", transport, 48000, 1, false, alive};
}

// Just the uids, in the order given, so order checks compare plain strings.
std::vector<std::string> uids(const std::vector<DeviceFacts>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.uid);
    return out;
}

// From A (current), B (virtual), C (not alive) and D, only D remains a choice: the current
// microphone, virtual transports and dead devices are all left out.
TEST_F(AppModelTakesTest, CompareChoicesAreOtherLiveRealMicrophonesWithTheCurrentOneFirst) {
    make();
    const auto a = deviceOf("A", Transport::usb), b = deviceOf("B", Transport::virtual_),
               c = deviceOf("C", Transport::usb, false), d = deviceOf("D", Transport::usb),
               e = deviceOf("E", Transport::builtIn);
    model->worldChanged(worldWith({}, {a, b, c, d}));
    model->checkResult.set(testing::checkResultOn(a));
    // 480 samples at 48000 Hz is a 10 ms take that carries A's check outcome; it becomes the
    // result's only take.
    model->recorder().addTake(
        Recording{std::vector<std::int16_t>(480, 0), 48000, a, testing::checkResultOn(a).outcome});
    const auto& result = model->checkResult.peek();
    ASSERT_TRUE(result);
    EXPECT_EQ(uids(result->compareChoices), std::vector<std::string>{"D"});
    ASSERT_EQ(result->takes.size(), 1u);
    EXPECT_EQ(result->takes[0].uid, "A");

    // The current microphone (here the system's default) comes first.
    model->worldChanged(worldWith({}, {e, a, b, c, d}));
    EXPECT_EQ(uids(model->checkResult.peek()->compareChoices), (std::vector<std::string>{"E", "D"}));

    // Nothing to compare during a call.
    model->worldChanged(worldWith({caller("E")}, {e, a, b, c, d}));
    EXPECT_TRUE(model->checkResult.peek()->compareChoices.empty());
    EXPECT_EQ(model->checkResult.peek()->playNote, "Play after the call");
    // The call application lets go of the same inputs: the result plays again.
    model->worldChanged(worldWith({}, {e, a, b, c, d}));
    EXPECT_EQ(model->checkResult.peek()->playNote, std::nullopt);
    endCall();

    // A comparison's take joins the first: two rows, nothing more to compare.
    model->check().setComparingForTesting(true);
    model->recorder().addTake(
        Recording{std::vector<std::int16_t>(480, 0), 48000, d, testing::checkResultOn(d).outcome});
    EXPECT_EQ(model->recorder().compared().size(), 2u);
    EXPECT_EQ(model->checkResult.peek()->takes.size(), 2u);
    EXPECT_TRUE(model->checkResult.peek()->compareChoices.empty());

    // A plain take starts over.
    model->check().setComparingForTesting(false);
    // Outside comparing mode, D's take starts a fresh comparison of one.
    model->recorder().addTake(
        Recording{std::vector<std::int16_t>(480, 0), 48000, d, testing::checkResultOn(d).outcome});
    EXPECT_EQ(model->recorder().compared().size(), 1u);
}

} // namespace
} // namespace talvane
