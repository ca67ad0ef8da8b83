/*
 * Tests Archive, which keeps the history log of calls, checks and recordings, names new recording
 * files, seals CAF takes into M4A, sends files to the trash and remembers the folders recorded
 * into. The Fixture builds an Archive over a scratch folder, with a serial archive queue, a serial
 * sealing queue and the main queue, and a fake trash that only notes paths. settle runs what both
 * queues have pending and what they post back. Tests that wait on real compression use runUntil.
 * Logs are built with HistoryLog::line, so expectations use the archive's own encoding.
 */
#include "Talvane/recordings/Archive.hpp"

#include "core/history/HistoryLog.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"
#include "tests/support/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace talvane {
namespace {

using testing::ScratchFolder;

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Minimal device facts for the mic of every test entry; the uid is fixed, so entries differ only
// in id, start, length and file.
DeviceFacts usbMic(const std::string& name = "USB Mic") {
    DeviceFacts mic;
    mic.uid = "usb-1";
    mic.name = name;
    mic.transport = Transport::usb;
    mic.sampleRate = 48000;
    mic.channelCount = 1;
    return mic;
}

// Puts n in the last byte so each n from 0 to 255 gives a distinct id.
Uuid idNumber(int n) {
    Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    return id;
}

// A finished call entry. Its file stays unset unless one is given, and seconds defaults to 10.
HistoryEntry entry(int id, double start, std::optional<std::string> file = std::nullopt, double seconds = 10) {
    HistoryEntry e;
    e.id = idNumber(id);
    e.kind = HistoryEntry::Kind::call;
    e.start = Date{start};
    e.seconds = seconds;
    e.mic = usbMic();
    e.file = std::move(file);
    return e;
}

// Dereferenced without a check, so it is only for entries HistoryLog can encode. Each line ends in
// a newline, which the tests rely on when they concatenate lines or cut the last byte off.
std::string line(const HistoryEntry& e) { return *HistoryLog::line(e); }

// A 16-bit mono recording of a tone, as a writer leaves it.
void writeCaf(const std::string& path, std::size_t frames, double rate = 48000) {
    // The length is frames divided by rate: 24000 frames at 48000 Hz is 0.5 s, and 4800 frames is
    // 0.1 s.
    auto made = AudioFileWriter::create(path, AudioFileWriter::Container::caf, rate);
    ASSERT_TRUE(made.writer) << made.error;
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = 0.3f * float(std::sin(i * 0.05));
    ASSERT_EQ(made.writer->write(samples), std::nullopt);
    ASSERT_EQ(made.writer->close(), std::nullopt);
}

// Each Fixture owns a fresh scratch folder, with the history log at its top and recordings in a
// recordings subfolder.
struct Fixture {
    ScratchFolder dir;
    std::shared_ptr<MainQueue> main = MainQueue::shared();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("test.archive");
    std::shared_ptr<DispatchQueue> sealQueue = DispatchQueue::serial("test.compress");
    std::vector<std::string> trashed;
    std::shared_ptr<Archive> archive;

    explicit Fixture(bool withLog = true) {
        // Binds the main queue to the test thread, so that drain and runUntil run its jobs here.
        main->bindToCurrentThread();
        make(withLog);
    }
    // make replaces the archive over the same folder and log, as a new start would. It installs a
    // fresh fake trash each time, which records every path it is given.
    void make(bool withLog = true) {
        archive =
            std::make_shared<Archive>(dir / "recordings", withLog ? std::optional<std::string>(log()) : std::nullopt,
                                      std::vector<HistoryEntry>{}, queue, main, sealQueue);
        archive->moveToTrash = [this](const std::string& path) -> std::optional<std::string> {
            trashed.push_back(path);
            return std::nullopt;
        };
    }
    std::string log() const { return dir / "history.jsonl"; }
    std::string recordings(const std::string& name) const { return dir / ("recordings/" + name); }
    // Runs the archive's and the sealing queue's jobs and what they post back, until all is quiet.
    void settle() {
        // sync with an empty job waits for everything queued before it. Several rounds cover
        // chains in which a main-queue job queues more sealing or archive work.
        for (int round = 0; round < 4; ++round) {
            sealQueue->sync([] {});
            queue->sync([] {});
            main->drain();
        }
    }
    // Ids in the archive's list order, which is newest start first.
    std::vector<Uuid> ids() const {
        std::vector<Uuid> out;
        for (const auto& e : archive->entries()) out.push_back(e.id);
        return out;
    }
};

// Showing the folder says why when it cannot: no opener installed, or an
// opener that fails; the reason comes back on the main queue.
TEST(Archive, ShowingTheFolderTellsWhyItFailed) {
    Fixture f;
    ScratchFolder bin;
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", bin.path.c_str(), 1);
    std::vector<std::string> reasons;
    const auto open = [&] {
        f.archive->openFolder([&reasons](const std::string& reason) { reasons.push_back(reason); });
        f.settle();
    };
    open();
    const auto opener = bin / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nexit 3\n";
    ::chmod(opener.c_str(), 0755);
    open();
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    open();
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(reasons,
              (std::vector<std::string>{
                  "xdg-open is not installed. Install xdg-utils to open folders in Files.",
                  "The file manager could not open \u201C" + f.dir / "recordings" + "\u201D (xdg-open failed).",
              }));
    EXPECT_TRUE(std::filesystem::is_directory(f.dir / "recordings")) << "the folder is made first";
}

// With the second flag set, a given folder wins (its trailing slash dropped) and the log goes
// inside it, while a missing or empty folder gives empty places. With the flag clear, the third
// argument replaces only the default folder.
TEST(Archive, PlacesFollowTheOptions) {
    const auto standard = Archive::places(std::nullopt, false, std::nullopt);
    EXPECT_EQ(standard.folder, Archive::defaultFolder());
    EXPECT_EQ(standard.logPath, Archive::defaultLogPath());
    EXPECT_TRUE(Archive::defaultLogPath().ends_with("/Talvane/history.jsonl"));
    EXPECT_TRUE(Archive::defaultFolder().ends_with("/Talvane/recordings"));
    EXPECT_EQ(Archive::places("/tmp/r/", true, "/chosen"), (Archive::Places{"/tmp/r", "/tmp/r/history.jsonl"}));
    EXPECT_EQ(Archive::places(std::nullopt, true, "/chosen"), (Archive::Places{}));
    EXPECT_EQ(Archive::places("", true, "/chosen"), (Archive::Places{}));
    EXPECT_EQ(Archive::places(std::nullopt, false, "/chosen").folder, "/chosen");
}

// Load rewrites the log only when there are duplicate ids or blank lines. Unreadable lines, or a
// missing final newline, alone leave the file as it was. A rewrite keeps the last line of each id
// (aFinished replaces a) and drops the garbage.
TEST(Archive, LoadCompactsDuplicatesAndBlankLinesOnlyAndKeepsALogOfDistinctLines) {
    const auto a = entry(1, 100), b = entry(2, 200);
    auto aFinished = a;
    aFinished.seconds = 42;
    struct Case {
        std::string name, log;
        std::size_t entries;
        bool rewritten;
    };
    for (const Case& c : {
             Case{"distinct", line(a) + line(b), 2, false},
             Case{"no final newline", line(a) + line(b).substr(0, line(b).size() - 1), 2, false},
             Case{"unreadable line", line(a) + "garbage\n" + line(b), 2, false},
             Case{"duplicate id", line(a) + line(b) + line(aFinished), 2, true},
             Case{"duplicate and unreadable", line(a) + "garbage\n" + line(aFinished), 1, true},
             Case{"blank line", line(a) + "\n" + line(b), 2, true},
         }) {
        Fixture f;
        std::ofstream(f.log()) << c.log;
        f.archive->load();
        f.settle();
        EXPECT_EQ(f.archive->entries().size(), c.entries) << c.name;
        const std::string after = contents(f.log());
        // Whether the log was rewritten is judged by whether its bytes changed at all.
        EXPECT_EQ(after != c.log, c.rewritten) << c.name;
        if (c.rewritten) {
            EXPECT_EQ(after, *HistoryLog::data(f.archive->entries())) << c.name << ": oldest first, one line each";
        }
    }
}

// The lines are: a, a line whose id does not parse, a later version of a, control bytes, and the
// first 20 bytes of b with no newline. Only a survives, with the later line's 99 seconds.
TEST(Archive, AGarbledLogLoadsItsGoodEntriesAndTheNextRecordStartsOnItsOwnLine) {
    Fixture f;
    const auto a = entry(1, 100), b = entry(2, 200);
    auto aLater = a;
    aLater.seconds = 99;
    const std::string partial = line(b).substr(0, 20);
    std::ofstream(f.log()) << line(a) << "{\"id\":\"nope\"}\n" << line(aLater) << "\x01\x02\n" << partial;
    f.archive->load();
    f.settle();
    ASSERT_EQ(f.ids(), std::vector<Uuid>{a.id});
    EXPECT_EQ(f.archive->entries().front().seconds, 99);

    const auto c = entry(3, 300);
    // The next record must not glue its line onto the torn tail. A newline is written first, so
    // the tail stays a line of its own and a reread finds two readable entries.
    f.archive->record(c);
    f.settle();
    const std::string after = contents(f.log());
    EXPECT_TRUE(after.ends_with(partial + "\n" + line(c))) << after;
    const auto reread = HistoryLog::entries(after);
    EXPECT_EQ(reread.entries.size(), 2u);
}

TEST(Archive, AReadOnlyLogIsLeftUntouched) {
    Fixture f;
    const auto a = entry(1, 100);
    // A duplicate and a trailing blank line would normally force a rewrite; read-only, the file
    // must keep every byte.
    const std::string log = line(a) + line(a) + "\n";
    std::ofstream(f.log()) << log;
    ::chmod(f.log().c_str(), 0444);
    f.archive->load();
    f.settle();
    f.archive->record(entry(2, 200));
    // The recorded entry has no file, so trashing it drops it from memory and leaves only a.
    f.archive->moveEntryToTrash(entry(2, 200));
    f.settle();
    EXPECT_EQ(f.ids(), std::vector<Uuid>{a.id});
    EXPECT_EQ(contents(f.log()), log);
    EXPECT_EQ(f.dir.names(), std::vector<std::string>{"history.jsonl"}) << "no temporary file stays either";
}

TEST(Archive, RecordingKeepsNewestFirstReplacesByIdAndAppendsEachTime) {
    Fixture f;
    f.archive->load();
    f.settle();
    EXPECT_EQ(::access(f.log().c_str(), F_OK), -1) << "nothing is written before the first record";
    const auto a = entry(1, 100), b = entry(2, 200), sameStart = entry(3, 200);
    f.archive->record(a);
    f.archive->record(b);
    f.archive->record(sameStart);
    EXPECT_EQ(f.ids(), (std::vector<Uuid>{sameStart.id, b.id, a.id})) << "the later record of one start comes first";
    // Recording an id that is already listed replaces that entry and sorts it again: a moved to
    // 300 goes first. The log only grows: four records leave four lines, both versions of a
    // included.
    auto aMoved = a;
    aMoved.start = Date{300};
    f.archive->record(aMoved);
    EXPECT_EQ(f.ids(), (std::vector<Uuid>{a.id, sameStart.id, b.id}));
    f.settle();
    EXPECT_EQ(contents(f.log()), line(a) + line(b) + line(sameStart) + line(aMoved));
}

TEST(Archive, WhatHappensBeforeTheLoadMergesIsKeptAndLosesNoOlderLine) {
    Fixture f;
    const auto old1 = entry(1, 100), old2 = entry(2, 200, "/nowhere/x.m4a"), recent = entry(3, 300);
    auto recentOld = recent;
    recentOld.seconds = 1;
    std::ofstream(f.log()) << line(old1) << line(old2) << line(recentOld);
    // Hold the archive queue so both happen before the load's result arrives.
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    f.queue->async([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return go; });
    });
    f.archive->load();
    f.archive->record(recent);
    f.archive->moveEntryToTrash(old2); // no such file: dropped from the list
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    f.settle();
    // After the merge, memory wins over the file: recent keeps its 10 seconds rather than 1, old2
    // stays dropped, and old1 comes in from the file.
    EXPECT_EQ(f.ids(), (std::vector<Uuid>{recent.id, old1.id}));
    EXPECT_EQ(f.archive->entries().front().seconds, recent.seconds) << "the entry in memory wins";
    const auto reread = HistoryLog::entries(contents(f.log()));
    std::set<Uuid> onDisk;
    for (const auto& e : reread.entries) onDisk.insert(e.id);
    EXPECT_EQ(onDisk, (std::set<Uuid>{old1.id, recent.id})) << "the rewrite waited for the older lines";
}

TEST(Archive, FileNamesAreUniqueUnderBothExtensionsAndStayInTheFolder) {
    Fixture f;
    const Date start = Date::fromUnixSeconds(1740819907); // 2025-03-01 09:05:07 UTC
    ::setenv("TZ", "UTC", 1);
    // Names use local time, which is why TZ is set first. They take the kind, the mic name and
    // .caf, and count past any name already taken as .caf or .m4a. Here the bare name exists as
    // .caf and 2 exists as .m4a, so 3 is next.
    const auto first = f.archive->fileURL(HistoryEntry::Kind::call, "USB Mic", start);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, f.recordings("2025-03-01 09-05-07 Call - USB Mic.caf"));
    std::ofstream(*first) << "x";
    std::ofstream(f.recordings("2025-03-01 09-05-07 Call - USB Mic 2.m4a")) << "sealed earlier";
    EXPECT_EQ(f.archive->fileURL(HistoryEntry::Kind::call, "USB Mic", start),
              f.recordings("2025-03-01 09-05-07 Call - USB Mic 3.caf"));
    // A slash in the mic name becomes a hyphen, so the file stays inside the folder.
    EXPECT_EQ(f.archive->fileURL(HistoryEntry::Kind::check, "Desk/Mic", start),
              f.recordings("2025-03-01 09-05-07 Check - Desk-Mic.caf"));

    // An archive with no folder has no name to give.
    Archive noFolder(std::nullopt, std::nullopt, {}, f.queue, f.main, f.sealQueue);
    EXPECT_EQ(noFolder.fileURL(HistoryEntry::Kind::call, "USB Mic", start), std::nullopt);
    EXPECT_EQ(noFolder.error(), std::nullopt) << "no folder is no failure";
}

TEST(Archive, WriteFailuresShowUntilClosedAndAChosenFolderShowsThemAgain) {
    Fixture f;
    std::ofstream(f.dir / "file") << "not a folder";
    // The path runs through a plain file, so startWriter fails. The error names the folder and the
    // system's reason.
    f.archive->useFolder(f.dir / "file/recordings");
    EXPECT_EQ(f.archive->startWriter(HistoryEntry::Kind::call, usbMic(), Date{0}, nullptr), nullptr);
    EXPECT_EQ(f.archive->error(), "Couldn't save recordings to " + (f.dir / "file/recordings") +
                                      ": Not a directory. Choose another folder in Settings › Recordings folder…");
    // After dismissError, further reports for the same folder stay hidden, and choosing another
    // folder shows them again.
    f.archive->dismissError();
    f.archive->reportWriteFailure("The folder doesn't exist.");
    EXPECT_EQ(f.archive->error(), std::nullopt);
    f.archive->useFolder("/Volumes/Gone/recordings");
    f.archive->reportWriteFailure("The folder doesn't exist.");
    EXPECT_EQ(f.archive->error(), "Couldn't save recordings to /Volumes/Gone/recordings: The folder doesn't exist. "
                                  "Choose another folder in Settings › Recordings folder…");

    // With no folder, the message says "the recordings folder" instead of a path.
    Archive noFolder(std::nullopt, std::nullopt, {}, f.queue, f.main, f.sealQueue);
    noFolder.reportWriteFailure("Disk full.");
    EXPECT_EQ(noFolder.error(), "Couldn't save recordings to the recordings folder: Disk full. Choose another folder "
                                "in Settings › Recordings folder…");
}

TEST(Archive, ARecordingIsWrittenSealedAndRecordedWithItsM4a) {
    Fixture f;
    f.archive->load();
    f.settle();
    f.archive->reportWriteFailure("earlier.");
    std::vector<std::shared_ptr<TakeWriter>> failed;
    auto writer = f.archive->startWriter(HistoryEntry::Kind::recording, usbMic(), Date::now(),
                                         [&](const std::shared_ptr<TakeWriter>& w) { failed.push_back(w); });
    ASSERT_TRUE(writer);
    EXPECT_EQ(f.archive->error(), std::nullopt) << "a recording that opens clears the failure";
    const std::string caf = writer->path();
    auto e = entry(1, 100, caf, 0);
    e.unfinished = true;
    f.archive->record(e);
    // 96000 16-bit samples from the 48 kHz mono mic make 2 s, which sealing later writes into
    // seconds in place of the entry's 0.
    writer->writeAll(std::vector<std::int16_t>(48000 * 2, 1000));
    bool finished = false;
    writer->finish([&](bool) { finished = true; });
    // runUntil runs main-queue jobs until the condition holds or its limit passes; finishing and
    // sealing do real file work here.
    ASSERT_TRUE(f.main->runUntil([&] { return finished; }, 30));
    e.unfinished.reset();
    f.archive->seal(e);
    ASSERT_TRUE(f.main->runUntil([&] { return f.archive->entries().front().file != caf; }, 60));
    const auto& sealed = f.archive->entries().front();
    EXPECT_EQ(sealed.file, caf.substr(0, caf.size() - 4) + ".m4a");
    EXPECT_DOUBLE_EQ(sealed.seconds, 2.0);
    EXPECT_EQ(::access(caf.c_str(), F_OK), -1);
    // The failure callback given to startWriter never fired.
    EXPECT_TRUE(failed.empty());
    f.settle();
    const auto reread = HistoryLog::entries(contents(f.log()));
    ASSERT_EQ(reread.entries.size(), 1u);
    EXPECT_EQ(reread.entries.front().file, sealed.file) << "the last line of the id is the sealed one";
}

TEST(Archive, TheNextStartSealsWhatWasLeftAsCafAndAdoptsATwin) {
    Fixture f;
    const std::string rec = f.recordings("");
    std::filesystem::create_directories(rec);
    writeCaf(rec + "left.caf", 24000);
    writeCaf(rec + "twin.caf", 4800);
    // The twin's m4a made by an earlier seal that stopped before removing nothing.
    {
        // A separate fixture compresses a 48000-frame twin elsewhere and moves its output in as
        // twin.m4a. The adopted entry's length therefore shows it was read from the M4A, not from
        // the 4800-frame CAF.
        Fixture other;
        writeCaf(other.dir / "twin.caf", 48000);
        std::optional<TakeWriter::Sealed> done;
        bool called = false;
        TakeWriter::compress(
            other.dir / "twin.caf",
            [&](std::optional<TakeWriter::Sealed> r) {
                done = std::move(r);
                called = true;
            },
            other.sealQueue, other.main);
        ASSERT_TRUE(other.main->runUntil([&] { return called; }, 60));
        ASSERT_TRUE(done);
        std::filesystem::rename(done->path, rec + "twin.m4a");
    }
    ::unlink((rec + "twin.caf").c_str());
    const auto left = entry(1, 100, rec + "left.caf", 0), twin = entry(2, 200, rec + "twin.caf", 0),
               gone = entry(3, 300, rec + "gone.caf", 0);
    std::ofstream(f.log()) << line(left) << line(twin) << line(gone);
    f.archive->load();
    f.settle();
    // On load, each entry still naming a CAF is settled. left.caf is sealed at 0.5 s. twin.caf is
    // gone but twin.m4a exists, so it is adopted. gone.caf has neither, so its entry is left
    // unchanged and marked missing.
    ASSERT_TRUE(f.main->runUntil([&] { return f.archive->entries().back().file != left.file; }, 60));
    f.settle();
    // Newest first: index 0 is gone (start 300), index 1 is twin, and index 2 is left.
    const auto& entries = f.archive->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].file, rec + "left.m4a");
    EXPECT_DOUBLE_EQ(entries[2].seconds, 0.5);
    EXPECT_EQ(entries[1].file, rec + "twin.m4a");
    // The tolerance allows the compressed length to differ by up to 1024 frames.
    EXPECT_NEAR(entries[1].seconds, 1.0, 1024.0 / 48000);
    EXPECT_EQ(entries[0], gone) << "both gone: recorded unchanged";
    EXPECT_EQ(f.archive->missing(), std::set<Uuid>{gone.id});
}

TEST(Archive, TrashingKeepsTheRowDropsWhatIsMissingAndRewritesTheLog) {
    Fixture f;
    const std::string rec = f.recordings("");
    std::filesystem::create_directories(rec);
    writeCaf(rec + "a.caf", 480);
    std::ofstream(rec + "outside.m4a") << std::string(1000, 'x');
    ::symlink((rec + "outside.m4a").c_str(), (rec + "link.m4a").c_str());
    // a.caf is real, gone.m4a is absent, link.m4a is a symlink to the 1000-byte outside.m4a. Links
    // count as missing and add no bytes.
    const auto a = entry(1, 100, rec + "a.caf"), gone = entry(2, 200, rec + "gone.m4a"),
               link = entry(3, 300, rec + "link.m4a"), outside = entry(4, 400, rec + "outside.m4a");
    f.archive->load();
    f.settle();
    for (const auto& e : {a, gone, link, outside}) f.archive->record(e);
    f.settle();
    EXPECT_EQ(f.archive->missing(), (std::set<Uuid>{gone.id, link.id}));
    EXPECT_EQ(f.archive->totalBytes(), 1000 + static_cast<std::int64_t>(std::filesystem::file_size(rec + "a.caf")));

    // A trash that fails keeps the entry with its file and sets trashError with the reason it
    // returned.
    f.archive->moveToTrash = [](const std::string&) -> std::optional<std::string> { return "Permission denied"; };
    f.archive->moveEntryToTrash(a);
    EXPECT_EQ(f.archive->trashError(), "Couldn't move it to the Trash: Permission denied");
    EXPECT_EQ(f.archive->entries().back().file, a.file);

    f.archive->moveToTrash = [&](const std::string& p) -> std::optional<std::string> {
        f.trashed.push_back(p);
        return std::nullopt;
    };
    // The successful trash clears the error, sends only a.caf, keeps a's row with no file and
    // drops gone and link. The log is then rewritten from memory, oldest first.
    f.archive->moveEntryToTrash(a);
    f.archive->moveEntryToTrash(gone);
    f.archive->moveEntryToTrash(link);
    f.settle();
    EXPECT_EQ(f.archive->trashError(), std::nullopt);
    EXPECT_EQ(f.trashed, std::vector<std::string>{rec + "a.caf"}) << "a link is never followed into the trash";
    EXPECT_EQ(f.ids(), (std::vector<Uuid>{outside.id, a.id}));
    EXPECT_EQ(f.archive->entries().back().file, std::nullopt) << "the row stays without its audio";
    EXPECT_EQ(contents(f.log()), line(f.archive->entries().back()) + line(outside));
}

TEST(Archive, AudioTrashedWhileItWasSealedFollowsItsM4aIntoTheTrash) {
    Fixture f;
    const std::string rec = f.recordings("");
    std::filesystem::create_directories(rec);
    f.archive->load();
    f.settle();
    writeCaf(rec + "busy.caf", 4800);
    const auto e = entry(1, 100, rec + "busy.caf");
    f.archive->record(e);
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    // This blocks the sealing queue, so the trash happens while the seal still waits.
    f.sealQueue->async([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return go; });
    });
    f.archive->seal(e);
    f.archive->moveEntryToTrash(e); // the fake trash only notes it: the file stays for the seal
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    // The fake trash leaves busy.caf in place, so the seal still makes busy.m4a. The archive then
    // sends that M4A to the trash too.
    ASSERT_TRUE(f.main->runUntil([&] { return f.trashed.size() == 2; }, 60));
    EXPECT_EQ(f.trashed, (std::vector<std::string>{rec + "busy.caf", rec + "busy.m4a"}));
    EXPECT_EQ(f.archive->entries().front().file, std::nullopt);
}

TEST(Archive, OnlyFilesInFoldersRecordedIntoAreSealedTakenOverOrTrashed) {
    Fixture f;
    const std::string rec = f.recordings(""), earlier = f.dir / "earlier/", elsewhere = f.dir / "elsewhere/";
    for (const auto& d : {rec, earlier, elsewhere}) std::filesystem::create_directories(d);
    // A folder an earlier run recorded into, named in the folders log beside the history log.
    std::ofstream(Archive::foldersLogPath(f.log())) << "\"" + (f.dir / "earlier") + "\"\nnot a folder\n";
    writeCaf(rec + "current.caf", 4800);
    writeCaf(earlier + "old.caf", 4800);
    writeCaf(elsewhere + "victim.caf", 4800);
    writeCaf(elsewhere + "dotted.caf", 4800);
    std::ofstream(elsewhere + "victim.m4a") << "the user's own file";
    // dotted names a file elsewhere through .. from the current folder. Only files in the current
    // folder and in the listed earlier folder are sealed, and only their CAFs are removed.
    const auto current = entry(1, 100, rec + "current.caf", 0), old = entry(2, 200, earlier + "old.caf", 0),
               victim = entry(3, 300, elsewhere + "victim.caf", 0),
               dotted = entry(4, 400, rec + "../elsewhere/dotted.caf", 0),
               victimM4a = entry(5, 500, elsewhere + "victim.m4a");
    std::ofstream(f.log()) << line(current) << line(old) << line(victim) << line(dotted) << line(victimM4a);
    f.archive->load();
    f.settle();
    ASSERT_TRUE(f.main->runUntil(
        [&] {
            return ::access((rec + "current.m4a").c_str(), F_OK) == 0 &&
                   ::access((earlier + "old.m4a").c_str(), F_OK) == 0;
        },
        60));
    f.settle();
    EXPECT_EQ(f.archive->earlierFolders(), std::set<std::string>{f.dir / "earlier"});
    EXPECT_EQ(::access((rec + "current.caf").c_str(), F_OK), -1) << "sealed";
    EXPECT_EQ(::access((earlier + "old.caf").c_str(), F_OK), -1) << "sealed in the earlier folder";
    EXPECT_EQ(::access((elsewhere + "victim.caf").c_str(), F_OK), 0) << "never sealed, so never removed";
    EXPECT_EQ(::access((elsewhere + "dotted.caf").c_str(), F_OK), 0) << "a path out of the folder by ..";
    EXPECT_EQ(::access((elsewhere + "victim.m4a").c_str(), F_OK), 0);
    EXPECT_EQ(::access((elsewhere + "victim.m4a").c_str(), F_OK), 0);

    // Nothing outside the known folders is handed to the trash.
    for (const auto& e : {victim, victimM4a}) f.archive->moveEntryToTrash(e);
    f.settle();
    EXPECT_TRUE(f.trashed.empty()) << f.trashed.front();
    EXPECT_EQ(f.ids().size(), 3u) << "entries naming files elsewhere leave the list, their files stay";

    // A folder recorded into and then left is named in the folders log, once.
    f.archive->useFolder(f.dir / "later");
    // After recording into later and then into rec, all three folders are listed. A new archive
    // loading a copy of the folders log sees the same set.
    ASSERT_TRUE(f.archive->startWriter(HistoryEntry::Kind::recording, usbMic(), Date::now(), nullptr));
    f.archive->useFolder(rec);
    ASSERT_TRUE(f.archive->startWriter(HistoryEntry::Kind::recording, usbMic(), Date::now(), nullptr));
    f.settle();
    EXPECT_EQ(f.archive->earlierFolders(),
              (std::set<std::string>{f.dir / "earlier", f.dir / "later", f.dir / "recordings"}));
    Fixture again;
    std::filesystem::copy_file(Archive::foldersLogPath(f.log()), Archive::foldersLogPath(again.log()));
    again.archive->load();
    again.settle();
    EXPECT_EQ(again.archive->earlierFolders(),
              (std::set<std::string>{f.dir / "earlier", f.dir / "later", f.dir / "recordings"}));
}

TEST(Archive, AStartSweepsOnlyOldHiddenSealingFilesOfOurs) {
    Fixture f;
    const std::string rec = f.recordings("");
    std::filesystem::create_directories(rec);
    // Only old hidden files named like a sealing of ours are swept: a dot, a padded date and time,
    // Call, Check or Recording, a mic name, .m4a, and six letters or digits. Lookalikes stay, as
    // does names[3], which is left fresh.
    const std::vector<std::string> names = {
        ".2025-03-01 09-05-07 Call - USB Mic.m4a.Ab12Cd", ".2025-03-01 09-05-07 Check - USB Mic 2.m4a.q0W9e8",
        ".2025-03-01 09-05-07 Recording - mic.m4a.ZZZZZZ", ".2025-03-01 09-05-08 Call - USB Mic.m4a.Zz9Yy8",
        ".notes.txt.Ab12Cd", "visible.m4a.Ab12Cd", ".short.m4a.Ab1",
        // Hidden files of someone else's that merely look alike.
        ".x.m4a.ab1234", ".2025-03-01 09-05-07 Memo - USB Mic.m4a.Ab12Cd", ".2025-03-01 09-05-07 Call - .m4a.Ab12Cd",
        ".2025-3-01 09-05-07 Call - USB Mic.m4a.Ab12Cd", ".2025-03-01 09-05-07 Call - USB Mic.m4a.Ab-2Cd"};
    for (const auto& n : names) std::ofstream(rec + n) << "x";
    // Five seconds past leftoverSeconds, so the age check is clearly met.
    const double old = static_cast<double>(::time(nullptr)) - Archive::leftoverSeconds - 5;
    for (const auto& n : names) {
        if (n == names[3]) continue; // a sealing that runs now
        const struct timeval times[2] = {{static_cast<time_t>(old), 0}, {static_cast<time_t>(old), 0}};
        ::utimes((rec + n).c_str(), times);
    }
    f.archive->load();
    f.settle();
    for (const auto& n : names) {
        const bool swept = n == names[0] || n == names[1] || n == names[2];
        EXPECT_EQ(::access((rec + n).c_str(), F_OK) != 0, swept) << n;
    }
}

// A rewrite of the log killed before its rename leaves the new file under a
// hidden name of its own beside the log: a later start removes it once it is
// old, and nothing else.
TEST(Archive, AStartSweepsOldHiddenFilesOfAKilledRewriteOfTheLog) {
    Fixture f;
    // Swept are a dot, the log's own name, an optional .bak and a six-character suffix. A
    // four-character suffix, a bare .bak, another log's name, no dot, an extra part, or a fresh
    // file all stay.
    const std::vector<std::string> names = {
        ".history.jsonl.Ab12Cd", ".history.jsonl.bak.Q1w2E3", ".history.jsonl.Fresh1", ".history.jsonl.Ab12",
        ".history.jsonl.bak",    ".other.jsonl.Ab12Cd",       "history.jsonl.Ab12Cd",  ".history.jsonl.x.Ab12Cd"};
    for (const auto& n : names) std::ofstream(f.dir / n) << "x";
    const auto old = static_cast<time_t>(::time(nullptr) - static_cast<time_t>(Archive::leftoverSeconds) - 5);
    for (const auto& n : names) {
        if (n == ".history.jsonl.Fresh1") continue;
        const struct timeval times[2] = {{old, 0}, {old, 0}};
        ::utimes((f.dir / n).c_str(), times);
    }
    // The duplicate forces a compacting rewrite during the same load; its own new file must not be
    // swept with the old leftovers.
    std::ofstream(f.log()) << line(entry(1, 100)) << line(entry(1, 100));
    f.archive->load();
    f.settle();
    for (const auto& n : names) {
        const bool swept = n == names[0] || n == names[1];
        EXPECT_EQ(::access((f.dir / n).c_str(), F_OK) != 0, swept) << n;
    }
    EXPECT_EQ(contents(f.log()), line(entry(1, 100))) << "compacted, and its own new file renamed into place";
}

// However often recordings start, before the log's list of folders is loaded
// or after, a folder is listed once.
TEST(Archive, AFolderRecordedIntoIsListedOnce) {
    Fixture f;
    // Each run records once before any load and once after a load, each time on a freshly made
    // archive.
    for (int run = 0; run < 3; ++run) {
        f.make();
        ASSERT_TRUE(f.archive->startWriter(HistoryEntry::Kind::recording, usbMic(), Date::now(), nullptr));
        f.settle();
        f.make();
        f.archive->load();
        f.settle();
        ASSERT_TRUE(f.archive->startWriter(HistoryEntry::Kind::recording, usbMic(), Date::now(), nullptr));
        f.settle();
    }
    std::string listed = "\"";
    // Builds the expected line: the path as a JSON string, with every / written as \/.
    for (const char c : std::string(f.dir / "recordings")) listed += c == '/' ? std::string("\\/") : std::string(1, c);
    EXPECT_EQ(contents(Archive::foldersLogPath(f.log())), listed + "\"\n");
}

// File names are bytes: a recordings folder whose path is not UTF-8 (a Latin-1
// name) gets its log lines and its place in the folders log, and the next
// start seals what was left there.
TEST(Archive, ARecordingInAFolderWhosePathIsNotUtf8IsLoggedSealedAndFoundAgain) {
    Fixture f;
    // The folder name carries bytes that are not valid UTF-8; they must reach the log and the
    // folders log byte for byte.
    const std::string folder = f.dir / "rec_\xFF_Jos\xE9";
    const std::string log = folder + "/history.jsonl";
    const auto open = [&] {
        return std::make_shared<Archive>(folder, log, std::vector<HistoryEntry>{}, f.queue, f.main, f.sealQueue);
    };
    std::string caf;
    {
        auto archive = open();
        archive->load();
        f.settle();
        auto writer = archive->startWriter(HistoryEntry::Kind::call, usbMic(), Date::now(), nullptr);
        ASSERT_TRUE(writer);
        caf = writer->path();
        auto e = entry(1, 100, caf, 0);
        e.unfinished = true;
        archive->record(e);
        writer->writeAll(std::vector<std::int16_t>(48000, 1000));
        bool finished = false;
        writer->finish([&](bool) { finished = true; });
        ASSERT_TRUE(f.main->runUntil([&] { return finished; }, 30));
        // drain makes the pending log writes happen before this archive goes away at the end of
        // the block.
        archive->drain();
    }
    ASSERT_EQ(caf.rfind(folder + "/", 0), 0u);
    const auto logged = HistoryLog::entries(contents(log));
    ASSERT_EQ(logged.entries.size(), 1u);
    EXPECT_EQ(logged.entries[0].file, caf);

    // A second start on the same log finds the CAF left behind and seals it, replacing the entry's
    // file with the M4A.
    auto again = open();
    again->load();
    const std::string m4a = caf.substr(0, caf.size() - 4) + ".m4a";
    ASSERT_TRUE(f.main->runUntil([&] { return !again->entries().empty() && again->entries()[0].file == m4a; }, 60));
    f.settle();
    EXPECT_EQ(::access(m4a.c_str(), F_OK), 0);
    EXPECT_EQ(::access(caf.c_str(), F_OK), -1);
    const auto sealed = HistoryLog::entries(contents(log));
    ASSERT_EQ(sealed.entries.size(), 1u);
    EXPECT_EQ(sealed.entries[0].file, m4a);

    // Another folder is chosen: the old one is still known as ours.
    auto elsewhere =
        std::make_shared<Archive>(f.dir / "recordings", log, std::vector<HistoryEntry>{}, f.queue, f.main, f.sealQueue);
    // A third archive points at another folder but reads the same log.
    elsewhere->load();
    f.settle();
    EXPECT_EQ(elsewhere->earlierFolders(), std::set<std::string>{folder});
    EXPECT_TRUE(elsewhere->holds(m4a));
}

// Two copies on one log: a rewrite (after a move to the Trash) keeps what the
// other copy appended since this one loaded, and still leaves out what it dropped.
TEST(Archive, ARewriteKeepsTheLinesAnotherCopyAppendedMeanwhile) {
    Fixture f;
    const auto mine = entry(1, 100), dropped = entry(2, 200), theirs = entry(3, 300);
    std::ofstream(f.log()) << line(mine) << line(dropped);
    f.archive->load();
    f.settle();
    // The second copy has its own archive queue but shares the main and sealing queues. Its record
    // is drained to disk before the first copy's trash rewrites the log.
    auto other = std::make_shared<Archive>(f.dir / "recordings", f.log(), std::vector<HistoryEntry>{},
                                           DispatchQueue::serial("test.other"), f.main, f.sealQueue);
    other->load();
    f.settle();
    other->record(theirs);
    other->drain();
    f.archive->moveEntryToTrash(dropped);
    f.settle();
    const auto read = HistoryLog::entries(contents(f.log()));
    // The rewrite leaves no unreadable line behind.
    EXPECT_EQ(read.skipped, 0u);
    std::set<Uuid> ids;
    for (const auto& e : read.entries) ids.insert(e.id);
    EXPECT_EQ(ids, (std::set<Uuid>{mine.id, theirs.id}));
}

TEST(Archive, ARewriteThatDropsUnreadableLinesKeepsTheOldLogOnce) {
    const auto a = entry(1, 100), b = entry(2, 200);
    auto aFinished = a;
    aFinished.seconds = 42;
    Fixture f;
    const std::string damaged = line(a) + "garbage\n" + line(aFinished) + line(b);
    std::ofstream(f.log()) << damaged;
    f.archive->load();
    f.settle();
    // Load compacts the duplicate a and drops the garbage. The damaged log is saved once at
    // backupPath.
    EXPECT_EQ(contents(f.log()), line(aFinished) + line(b));
    EXPECT_EQ(contents(Archive::backupPath(f.log())), damaged);

    // A rewrite that drops nothing unreadable leaves the copy alone.
    f.archive->moveEntryToTrash(b);
    f.settle();
    EXPECT_EQ(contents(Archive::backupPath(f.log())), damaged);

    // A rewrite from memory (the trash) over a log damaged since keeps it too,
    // in place of the older copy.
    const std::string damagedAgain = contents(f.log()) + "\x01\x02\n";
    std::ofstream(f.log()) << damagedAgain;
    // g starts from the twice-damaged log and the older backup. The control-byte line alone gives
    // load nothing to compact.
    Fixture g;
    std::filesystem::copy_file(f.log(), g.log());
    std::filesystem::copy_file(Archive::backupPath(f.log()), Archive::backupPath(g.log()));
    g.archive->load();
    g.settle();
    EXPECT_EQ(contents(g.log()), damagedAgain) << "nothing to compact";
    // Trashing the only entry rewrites an empty log from memory, and the backup now holds the
    // newly damaged log in place of the older copy.
    g.archive->moveEntryToTrash(aFinished);
    g.settle();
    EXPECT_EQ(contents(g.log()), "");
    EXPECT_EQ(contents(Archive::backupPath(g.log())), damagedAgain);
}

TEST(Archive, ARecordThatFindsNoRoomIsKeptWholeAndWrittenOnceThereIsRoom) {
    Fixture f;
    f.archive->load();
    f.settle();
    auto call = entry(1, 100);
    call.unfinished = true;
    // The unfinished call is written first; its line is what started captures.
    f.archive->record(call);
    f.settle();
    const std::string started = contents(f.log());
    auto ended = call;
    ended.unfinished = false;
    ended.seconds = 61;
    const auto memo = entry(2, 200);
    {
        // The disk fills: a few bytes fit, no whole line.
        test::FileSizeLimit full(started.size() + 16);
        // The limit leaves 16 bytes past the current log, too few for a whole line, so neither
        // record is written. Memory still holds both, with the call ended.
        f.archive->record(ended);
        f.archive->record(memo);
        f.settle();
        EXPECT_EQ(contents(f.log()), started) << "no torn line";
        ASSERT_EQ(f.archive->entries().size(), 2u);
        EXPECT_FALSE(f.archive->entries().back().unfinished.value_or(false)) << "memory has the ended call";
        full.lift();
        // Written at the latest when the run ends, in the order recorded.
        f.archive->drain();
    }
    // After the limit lifts, drain appends the waiting lines in the order recorded.
    EXPECT_EQ(contents(f.log()), started + line(ended) + line(memo));
    const auto reread = HistoryLog::entries(contents(f.log()));
    ASSERT_EQ(reread.entries.size(), 2u);
    EXPECT_EQ(reread.entries.back().unfinished, false);
    EXPECT_EQ(reread.skipped, 0u);
}

TEST(Archive, RecordsThatWaitForRoomAreTriedAgainByThemselves) {
    Fixture f;
    f.archive->load();
    f.settle();
    const auto a = entry(1, 100);
    {
        // With room for nothing, the record waits; when this scope ends the limit is gone.
        test::FileSizeLimit full(0);
        f.archive->record(a);
        f.settle();
        EXPECT_EQ(contents(f.log()), "");
    }
    // The retry comes on its own, so the test polls the file in real time for up to retrySeconds
    // plus 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Archive::retrySeconds + 10);
    while (contents(f.log()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(contents(f.log()), line(a));
}

} // namespace
} // namespace talvane
