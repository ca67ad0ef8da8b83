/*
 * Tests how the app model records calls and memos into history lines, report lines, mark files and
 * audio files. RecordingFixture drives a simulated call app and mic: settledCall, pass and talk
 * advance the clock and feed audio, endCall drops the call, and history and reportLines read back
 * the JSON lines the model wrote. A call run writes an unfinished line once it settles and a final
 * line when it ends; with recording on, a .caf file with a mark beside it is written and later
 * sealed to .m4a, and recoverFiles seals or removes what a killed run left. Further tests cover
 * run splits, writer failures, playback and the strip's level mapping.
 */
#include "Talvane/app/PanelState.hpp"
#include "core/history/HistoryLog.hpp"
#include "tests/Talvane/app/RecordingFixture.hpp"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using AppModelRecordingTest = testing::RecordingFixture;

TEST_F(AppModelRecordingTest, ASettledCallLeavesTwoHistoryLinesAndEndsWithItsScoreAndWholeSeconds) {
    make();
    // settledCall(59.9) runs a call long enough to settle, lasting 59.9 s on the fixture's clock.
    settledCall(59.9);
    const auto runID = model->recorder().callRun()->entry.id;
    const auto during = history();
    ASSERT_EQ(during.size(), 1u) << "the line of a settled call";
    // A settled call is logged at once, flagged unfinished, before it ends.
    EXPECT_EQ(during[0]["unfinished"], true);
    EXPECT_EQ(during[0]["kind"], "call");
    EXPECT_EQ(during[0]["app"], "FakeCall");
    EXPECT_TRUE(model->liveScore());

    endCall();
    const auto lines = history();
    ASSERT_EQ(lines.size(), 2u);
    // The final line reuses the run's id, pairing it with the settled line, and keeps the
    // fractional 59.9 s.
    EXPECT_EQ(lines[1]["id"], lines[0]["id"]);
    EXPECT_TRUE(absent(lines[1], "unfinished"));
    // The length is the monotonic clock's: the call was 59.9 s by it.
    EXPECT_NEAR(lines[1]["seconds"].get<double>(), 59.9, 1e-6);
    ASSERT_TRUE(lines[1]["score"].is_object());
    EXPECT_EQ(lines[1]["parts"].size(), 3u);
    EXPECT_FALSE(lines[1]["strip"]["bins"].empty());
    EXPECT_TRUE(absent(lines[1], "speakers")) << "not on speakers";

    const auto callEnded = reportLines("callEnded");
    ASSERT_EQ(callEnded.size(), 1u);
    // The callEnded report truncates to whole seconds, 59.9 giving 59, and carries the same score
    // value as the history line.
    EXPECT_EQ(callEnded[0]["seconds"], 59);
    EXPECT_EQ(callEnded[0]["score"], lines[1]["score"]["value"]);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id, runID);
    EXPECT_EQ(model->lastCallID.peek(), runID);
    ASSERT_TRUE(model->lastCallEntry());
    EXPECT_EQ(model->lastCallEntry()->id, runID);

    // The next settled call takes the last call's place while it runs.
    settledCall(4);
    // lastCallID and lastCallEntry empty as soon as a new call settles.
    EXPECT_FALSE(model->lastCallID.peek());
    EXPECT_FALSE(model->lastCallEntry());
}

TEST_F(AppModelRecordingTest, ACheckDuringACallOnItsMicOnlyListensAndTheCallIsRecordedOnce) {
    make();
    model->worldChanged(worldWith({caller()}));
    // 3.1 s lets the call settle and one second of talk gives it voice, so a call run exists
    // before the check starts.
    pass(3.1);
    talk(1);
    const auto call = model->recorder().callRun()->entry.id;
    const auto run = model->engineRun();
    const MonitorState listening = MonitorState::listening("USB Microphone", std::string("FakeCall"));
    ASSERT_EQ(model->monitor.peek(), listening);

    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // On the call's own mic the check stays in its silent phase, listening on the call's engine
    // instead of starting its own.
    ASSERT_EQ(model->check().running()->phase(), ReadyCheck::Phase::silent);
    talk(2);
    EXPECT_EQ(model->monitor.peek(), listening) << "the call stays what is followed";
    EXPECT_EQ(model->engineRun(), run) << "the call's engine goes on";
    ASSERT_TRUE(model->recorder().callRun());
    EXPECT_EQ(model->recorder().callRun()->entry.id, call);
    // The panel labels the assessment by the call, not as a check.
    EXPECT_EQ(PanelState::forPanel(*model, false, false).assessment().status, "Mic of your FakeCall call");

    model->finishCheckNow();
    settle();
    talk(1);
    ASSERT_TRUE(model->recorder().callRun());
    EXPECT_EQ(model->recorder().callRun()->entry.id, call);
    EXPECT_EQ(PanelState::forPanel(*model, false, false).liveAssessment().status, "Mic of your FakeCall call");
    endCall();

    // The call's line when it settled and its final line: one call, once.
    std::vector<nlohmann::json> calls;
    // Other kinds of line are skipped; the one call must leave exactly its settled and its final
    // line.
    for (const auto& line : history())
        if (line["kind"] == "call") calls.push_back(line);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["id"], call.text());
    EXPECT_EQ(calls[1]["id"], call.text());
    EXPECT_TRUE(absent(calls[1], "unfinished"));
    EXPECT_EQ(reportLines("callEnded").size(), 1u);
}

TEST_F(AppModelRecordingTest, ACallThatNeverSettlesLeavesNoTraceAndItsFileIsRemoved) {
    // make(true) turns call recording on, so the run gets a file before it settles.
    make(true);
    model->worldChanged(worldWith({caller()}));
    ASSERT_TRUE(model->recorder().callRun());
    ASSERT_TRUE(model->recorder().callRun()->entry.file);
    const std::string file = *model->recorder().callRun()->entry.file;
    EXPECT_TRUE(fs::exists(file)) << "recording starts before the call settles";
    EXPECT_TRUE(model->callRecorded.peek());
    // One second is too short for the call to settle here, so it ends unsettled.
    pass(1);
    endCall();
    // Removal is asynchronous; eventually polls until the file is gone.
    EXPECT_TRUE(eventually([&] { return !fs::exists(file); }));
    EXPECT_FALSE(fs::exists(TakeWriter::markPath(file))) << "its mark goes with it";
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(reportLines("callEnded").empty());
    EXPECT_FALSE(model->callRecorded.peek());
}

TEST_F(AppModelRecordingTest, ARecordedCallsMarkIsEmptyUntilItCountsThenHoldsItsEntryAndGoesWhenSealed) {
    make(true);
    model->worldChanged(worldWith({caller()}));
    ASSERT_TRUE(model->recorder().callRun() && model->recorder().callRun()->entry.file);
    const std::string file = *model->recorder().callRun()->entry.file;
    const std::string mark = TakeWriter::markPath(file);
    // Reads the whole mark and parses it as history lines.
    const auto markEntries = [&] {
        std::ifstream in(mark);
        return HistoryLog::entries(std::string(std::istreambuf_iterator<char>(in), {})).entries;
    };
    ASSERT_TRUE(fs::exists(mark));
    EXPECT_EQ(fs::file_size(mark), 0u) << "a call that has not settled is in no history";

    pass(3.1);
    talk(1);
    auto marked = markEntries();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].id, model->recorder().callRun()->entry.id);
    EXPECT_EQ(marked[0].file, file);
    // Once settled, the mark holds the same unfinished entry the history got, with the .caf path.
    EXPECT_TRUE(marked[0].unfinished.value_or(false));

    // Quitting keeps the complete entry in the mark beside the unsealed file.
    model->shutDown();
    marked = markEntries();
    ASSERT_EQ(marked.size(), 1u);
    // shutDown rewrites the mark with the final entry: unfinished cleared and the score filled in.
    EXPECT_FALSE(marked[0].unfinished);
    EXPECT_TRUE(marked[0].score);

    // The next start seals it from the history's line and the mark goes with the ".caf".
    model->stopForExit();
    settle();
    model.reset();
    make(true);
    model->archive->load();
    model->recorder().recoverFiles();
    // Sealing turns the .caf into one .m4a and removes the .caf and its mark.
    EXPECT_TRUE(eventually([&] { return !fs::exists(file) && !fs::exists(mark) && files(".m4a").size() == 1; }));
}

TEST_F(AppModelRecordingTest, AStartFindsEveryRecordingAKilledRunLeftAndTouchesNoOtherFile) {
    // What a run killed while recording leaves, closed where it was: a call
    // that never settled (its mark empty) and a settled one whose line never
    // reached the history (its mark keeps the entry). Beside them, files the
    // program did not make.
    const auto leave = [&](const std::string& name, std::optional<HistoryEntry> entry) {
        // One second of audio at 48000 Hz: 48000 samples of value 1000.
        auto opened = TakeWriter::open(dir + "/" + name, 48000, nullptr);
        EXPECT_TRUE(opened.writer) << opened.error;
        opened.writer->writeAll(std::vector<std::int16_t>(48000, 1000));
        // With an entry, keep stores it in the mark; without one the mark stays empty, as for an
        // unsettled call.
        if (entry) {
            entry->file = opened.writer->path();
            opened.writer->keep(*entry);
        }
        // closeNow leaves the file closed but unsealed, as a killed run would.
        opened.writer->closeNow();
        return opened.writer->path();
    };
    const std::string unsettled = leave("2025-03-01 09-05-07 Call - USB Microphone.caf", std::nullopt);
    // The entry says 0 seconds; after recovery the archive holds 1 s, the length of the samples
    // written.
    HistoryEntry entry;
    entry.id = Uuid::random();
    entry.kind = HistoryEntry::Kind::call;
    entry.start = Date::now();
    entry.seconds = 0;
    entry.mic = mic();
    entry.app = "FakeCall";
    entry.unfinished = true;
    const std::string settled = leave("2025-03-01 10-00-00 Call - USB Microphone.caf", entry);
    // Two .caf files the program did not write; recovery must leave them in place.
    std::ofstream(dir + "/mine.caf") << "not the program's";
    std::ofstream(dir + "/.x.m4a.caf") << "not the program's";

    make(true);
    model->archive->load();
    model->recorder().recoverFiles();
    const std::string sealed = dir + "/2025-03-01 10-00-00 Call - USB Microphone.m4a";
    // The unsettled take is removed, the settled one sealed to .m4a under its own name, and the
    // archive ends with one entry pointing at the sealed file.
    ASSERT_TRUE(eventually([&] {
        const auto& entries = model->archive->entries();
        return !fs::exists(unsettled) && fs::exists(sealed) && !fs::exists(settled) && entries.size() == 1 &&
               entries[0].file == sealed;
    }));
    EXPECT_EQ(model->archive->entries()[0].id, entry.id);
    EXPECT_NEAR(model->archive->entries()[0].seconds, 1.0, 1e-6);
    const auto lines = history();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["id"], entry.id.text());
    EXPECT_EQ(lines.back()["file"], sealed);
    for (const auto& name : {"mine.caf", ".x.m4a.caf"}) EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    // Marks carry the .open extension; none may remain after recovery.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".open") << "no mark stays: " << e.path();
}

TEST_F(AppModelRecordingTest, ASecondCopyOnTheFolderDoesNotRecordTheCallTheFirstRecords) {
    make(true);
    LaunchOptions options;
    options.recordingsDirectory = dir;
    options.reportPath = dir + "/other-report.jsonl";
    // A second model on the same recordings folder, with its own report path so the two reports
    // stay apart.
    auto other = AppModel::make(options, environment());

    model->worldChanged(worldWith({caller()}));
    other->worldChanged(worldWith({caller()}));
    ASSERT_TRUE(model->recorder().callRun() && other->recorder().callRun());
    EXPECT_TRUE(model->callRecorded.peek());
    // The first copy holds the folder, so the second still follows the call but its run has no
    // file.
    EXPECT_FALSE(other->callRecorded.peek());
    EXPECT_FALSE(other->recorder().callRun()->entry.file);
    EXPECT_EQ(files(".caf").size(), 1u);

    // Once the first copy's call ends, the folder is free for the next call.
    endCall();
    // The second copy's own call must end, through an empty world and a tick, before its next call
    // can be recorded.
    other->worldChanged(worldWith({}));
    other->tick();
    ASSERT_FALSE(other->recorder().callRun());
    other->worldChanged(worldWith({caller()}));
    EXPECT_TRUE(other->callRecorded.peek());

    // The second copy is stopped in the same order as a model at exit: shutDown, stopForExit, then
    // settle before and after it is released.
    other->shutDown();
    other->stopForExit();
    settle();
    other.reset();
    settle();
}

TEST_F(AppModelRecordingTest, ACallWithoutVoiceEndsWithoutScoreLineOrCallback) {
    make();
    model->worldChanged(worldWith({caller()}));
    // Five silent seconds settle the call but give it no voice, hence no score, parts, report or
    // callback.
    pass(5);
    endCall();
    const auto lines = history();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(absent(lines[1], "score"));
    EXPECT_TRUE(absent(lines[1], "parts"));
    EXPECT_TRUE(reportLines("callEnded").empty());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(model->lastCallID.peek());
}

TEST_F(AppModelRecordingTest, SwitchingRecordingOnSplitsTheCallAndTheWholeCallIsReported) {
    make();
    // The whole call is measured from here, before its first segment.
    const double callStart = clock->now();
    settledCall(10);
    const auto first = model->recorder().callRun()->entry;
    EXPECT_FALSE(first.file);

    // Turning recording on mid-call ends the unrecorded run and starts a new one with its own id
    // and a file.
    model->setRecordCalls(true);
    ASSERT_TRUE(model->recorder().callRun());
    const auto second = model->recorder().callRun()->entry;
    EXPECT_NE(second.id, first.id);
    ASSERT_TRUE(second.file);
    EXPECT_TRUE(model->callRecorded.peek());
    talk(1);
    pass(5);
    endCall();

    const auto lines = history();
    // first settled, first final, second with its file, second final (and its seal)
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1]["id"], first.id.text());
    EXPECT_TRUE(absent(lines[1], "file"));
    EXPECT_EQ(lines[2]["id"], second.id.text());
    EXPECT_EQ(lines[2]["file"], *second.file);
    EXPECT_EQ(lines[2]["unfinished"], true);

    ASSERT_EQ(ended.size(), 1u);
    // The callback reports the whole call: the first segment's start and seconds from callStart,
    // 10 + 1 + 5 = 16 here.
    EXPECT_EQ(ended[0].start, first.start) << "the whole call starts with its first segment";
    const double length = clock->now() - callStart;
    EXPECT_NEAR(ended[0].seconds, length, 1e-9);
    EXPECT_GT(length, 14);
    const auto callEnded = reportLines("callEnded");
    ASSERT_EQ(callEnded.size(), 1u);
    // The report truncates the whole call's length to whole seconds.
    EXPECT_EQ(callEnded[0]["seconds"], static_cast<int>(length));
    EXPECT_EQ(model->lastCallID.peek(), second.id);
    ASSERT_TRUE(model->lastCallWhole.peek());
    // The whole call points at the last segment's file, wherever sealing moved it.
    EXPECT_TRUE(eventually([&] {
        const auto last = model->lastCallEntry();
        return last && last->file && last->file->ends_with(".m4a") && fs::exists(*last->file);
    }));
    EXPECT_EQ(model->lastCallEntry()->start, first.start);
}

TEST_F(AppModelRecordingTest, AMicrophoneOrRateChangeStartsANewRunWithoutEndingTheCall) {
    make();
    settledCall(5);
    const auto first = model->recorder().callRun()->entry.id;
    // A new sample rate of 44100 Hz splits the run in the same tick; the new run is not whole and
    // no end is reported.
    model->worldChanged(worldWith({caller()}, {mic("usbmic", 44100)}));
    ASSERT_TRUE(model->recorder().callRun());
    EXPECT_NE(model->recorder().callRun()->entry.id, first) << "a new run in the same tick";
    EXPECT_EQ(model->recorder().callRun()->entry.mic.sampleRate, 44100);
    EXPECT_FALSE(model->recorder().callRun()->whole);
    EXPECT_TRUE(reportLines("callEnded").empty());
    EXPECT_TRUE(ended.empty());

    // Without a monitored device the run goes on as it was.
    const auto second = model->recorder().callRun()->entry.id;
    // With no device set, syncCallRun has nothing to compare against and keeps the current run.
    model->device.set(std::nullopt);
    model->recorder().syncCallRun(std::nullopt, std::string("FakeCall"));
    EXPECT_EQ(model->recorder().callRun()->entry.id, second);
}

TEST_F(AppModelRecordingTest, TheSpeakersNoteFollowsTheOutput) {
    make();
    // Headphones: no note.
    model->worldChanged(worldWith({caller()}));
    pass(3.1);
    endCall();
    // Speakers with "leave out" off: their voice counts.
    model->worldChanged(worldWith({caller()}, {mic()}, true));
    pass(3.1);
    // Back to headphones: the mark stays.
    model->worldChanged(worldWith({caller()}, {mic()}, false));
    pass(1);
    endCall();
    const auto lines = history();
    // Two calls with a settled and a final line each; only the second call's final line notes
    // speakers.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(absent(lines[1], "speakers"));
    EXPECT_EQ(lines[3]["speakers"], "counted");
}

TEST_F(AppModelRecordingTest, AFailingCallWriterEndsTheRecordedSegmentAndTheCallGoesOnUnrecorded) {
    make(true);
    settledCall(5);
    const auto recorded = model->recorder().callRun()->entry;
    ASSERT_TRUE(recorded.file);
    auto writer = model->recorder().callRun()->writer;
    // The failure is raised on the writer's own queue, and draining main brings it to the model.
    writer->queue()->sync([&] { writer->fail("No space left on device"); });
    main->drain();

    ASSERT_TRUE(model->recorder().callRun());
    EXPECT_FALSE(model->recorder().callRun()->writer);
    EXPECT_TRUE(model->recorder().callRun()->recorded) << "no new split while recording stays on";
    EXPECT_FALSE(model->callRecorded.peek());
    // The failure shows as the archive's error.
    ASSERT_TRUE(model->archive->error());
    pass(1);
    EXPECT_FALSE(model->recorder().callRun()->writer);
    endCall();

    const auto lines = history();
    ASSERT_GE(lines.size(), 4u);
    // The recorded segment keeps its file in history; the segment after the failure has none.
    EXPECT_EQ(lines[1]["id"], recorded.id.text());
    EXPECT_EQ(lines[1]["file"], *recorded.file);
    EXPECT_TRUE(absent(lines[2], "file"));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].start, recorded.start);
}

TEST_F(AppModelRecordingTest, QuittingDuringARecordedCallLeavesTheCompleteLineAndItsCafFile) {
    make(true);
    settledCall(5);
    const std::string file = *model->recorder().callRun()->entry.file;
    // shutDown writes the call's complete line but reports no end: no callEnded, no callback, and
    // the .caf stays unsealed.
    model->shutDown();
    const auto lines = history();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(absent(lines[1], "unfinished"));
    EXPECT_EQ(lines[1]["file"], file);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(reportLines("callEnded").empty());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(model->recorder().callRun());
}

TEST_F(AppModelRecordingTest, ARecordingStillBeingWrittenIsNotTrashed) {
    make(true);
    settledCall(5);
    const auto entry = model->archive->entries().front();
    ASSERT_TRUE(entry.file);
    // The file is still open, so the trash is refused with stillRecordingError and the entry keeps
    // its path.
    model->deleteEntry(entry);
    EXPECT_TRUE(fs::exists(*entry.file));
    EXPECT_EQ(model->archive->trashError(), std::string(Archive::stillRecordingError));
    EXPECT_EQ(model->archive->entries().front().file, entry.file);
}

TEST_F(AppModelRecordingTest, MemosEndByHandOrByThemselvesWithTheirNote) {
    make();
    // Two mics, so unplugging one still leaves an input.
    model->worldChanged(worldWith({}, {mic(), mic("headset")}));
    model->toggleRecording();
    EXPECT_TRUE(model->memoRequested.peek());
    ASSERT_TRUE(model->recorder().memoRun()) << "the memo listens as if listen-always were on";
    EXPECT_EQ(model->recorder().memoRun()->entry.kind, HistoryEntry::Kind::recording);
    ASSERT_TRUE(model->recorder().memoRun()->writer);
    EXPECT_EQ(model->playNote(), "Play after the recording");
    talk(2.5);
    // memoSeconds counts whole seconds: 2.5 s of talk shows 2.
    EXPECT_EQ(model->memoSeconds.peek(), 2);

    // Stopped by hand: no note.
    model->toggleRecording();
    EXPECT_FALSE(model->recorder().memoRun());
    EXPECT_FALSE(model->memoSeconds.peek());
    EXPECT_FALSE(model->recordingNote.peek());
    EXPECT_TRUE(model->lastMemoID.peek());

    // Its microphone unplugged.
    model->toggleRecording();
    // Starting a memo clears lastMemoID until that memo ends.
    EXPECT_FALSE(model->lastMemoID.peek());
    ASSERT_TRUE(model->recorder().memoRun());
    const auto gone = model->recorder().memoRun()->entry.id;
    // Unplugging the memo's mic ends it with a note naming the mic, and it becomes the last memo.
    model->worldChanged(worldWith({}, {mic("headset")}));
    EXPECT_EQ(model->recordingNote.peek(), "Recording ended: USB Microphone is gone.");
    EXPECT_EQ(model->lastMemoID.peek(), gone);
    EXPECT_FALSE(model->memoRequested.peek());

    // The monitored microphone changed while the memo's stays.
    model->worldChanged(worldWith({}, {mic(), mic("headset")}));
    model->toggleRecording();
    EXPECT_FALSE(model->recordingNote.peek()) << "a new memo clears the note";
    ASSERT_TRUE(model->recorder().memoRun());
    // Choosing another device ends the memo even though its mic is still present.
    model->setDeviceChoice(DeviceChoice::device("headset"));
    EXPECT_EQ(model->recordingNote.peek(), "Recording ended: the mic changed.");

    // Each memo: a line at its start, with its file, and a final one (its
    // seal may add another).
    std::map<std::string, std::vector<nlohmann::json>> byID;
    // Lines grouped by id: three memos give three groups.
    for (const auto& line : history()) byID[line["id"]].push_back(line);
    ASSERT_EQ(byID.size(), 3u);
    for (const auto& [id, lines] : byID) {
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0]["kind"], "recording");
        EXPECT_EQ(lines[0]["unfinished"], true);
        EXPECT_TRUE(lines[0]["file"].is_string());
        EXPECT_TRUE(absent(lines[1], "unfinished"));
    }
}

TEST_F(AppModelRecordingTest, AMemoWaitsWhileACallIsRecordedAndAFailingMemoWriterEndsIt) {
    make(true);
    settledCall(4);
    // While a call is recorded the memo request is refused.
    model->toggleRecording();
    EXPECT_FALSE(model->memoRequested.peek()) << "the call is being recorded";
    endCall();

    model->toggleRecording();
    ASSERT_TRUE(model->recorder().memoRun() && model->recorder().memoRun()->writer);
    auto writer = model->recorder().memoRun()->writer;
    // The failure is raised on the writer's queue; once main is drained the memo ends with the
    // save note.
    writer->queue()->sync([&] { writer->fail("Input/output error"); });
    main->drain();
    EXPECT_FALSE(model->recorder().memoRun());
    EXPECT_FALSE(model->memoRequested.peek());
    EXPECT_EQ(model->recordingNote.peek(), "Recording ended: it could not be saved.");
    EXPECT_TRUE(model->lastMemoID.peek());
}

TEST_F(AppModelRecordingTest, EntriesPlayStopAndParkWhereTheyAreSought) {
    make();
    Recording take{std::vector<std::int16_t>(48000, 1000), 48000, mic()};
    HistoryEntry entry;
    entry.kind = HistoryEntry::Kind::recording;
    entry.seconds = 1;
    entry.file = dir + "/memo.wav";
    // write returns an empty value on success, so the file exists afterwards.
    ASSERT_FALSE(take.write(*entry.file));
    const Playback& state = model->player().state();
    EXPECT_EQ(&model->live.playback(), &state) << "the panel reads the player's own state";

    // Seeking 30 s past a 1 s entry parks at its length without playing.
    model->recorder().seekEntry(entry, entry.seconds + 30);
    EXPECT_FALSE(state.playing());
    EXPECT_EQ(state.key(), entry.file);
    EXPECT_DOUBLE_EQ(state.position(), entry.seconds) << "parked at the entry's length";

    model->recorder().playEntry(entry);
    EXPECT_TRUE(state.playing());
    // playEntry toggles: a second call stops what the first started.
    model->recorder().playEntry(entry);
    EXPECT_FALSE(state.playing()) << "a second press stops";

    // A call application taking input holds playback back.
    model->worldChanged(worldWith({caller()}));
    EXPECT_EQ(model->playNote(), "Play after the call");
    model->recorder().playEntry(entry);
    EXPECT_FALSE(state.playing());
}

TEST(RecordingStrip, PointsMapLevelsFromMinusSixtyToZeroDecibels) {
    const struct {
        std::optional<float> voice, background, other;
        TakeOverview::Bin bin;
    } cases[] = {
        {-60.0f, std::nullopt, std::nullopt, {0, 0, false}},
        {-30.0f, -50.0f, -40.0f, {0.5f, 1.0f / 3.0f, true}},
        {0.0f, -90.0f, std::nullopt, {1, 0, false}},
        {6.0f, std::nullopt, -70.0f, {1, 0, true}},
        {std::nullopt, std::nanf(""), std::nullopt, {0, 0, false}},
    };
    for (const auto& c : cases) {
        // The column takes the levels in the order voice, other, background. Voice maps linearly
        // from -60 dB to 0 and 0 dB to 1: -30 gives 0.5, +6 clamps to 1, absent or -60 gives 0. In
        // the second case noise is 1/3, which is (-40 + 60) / 60 from the louder -40 dB level;
        // other is set exactly where c.other is present.
        const auto bin = stripPoint(TimelineColumn{c.voice, c.other, c.background, true});
        EXPECT_FLOAT_EQ(bin.voice, c.bin.voice);
        EXPECT_FLOAT_EQ(bin.noise, c.bin.noise);
        EXPECT_EQ(bin.other, c.bin.other);
    }
}

} // namespace
} // namespace talvane
