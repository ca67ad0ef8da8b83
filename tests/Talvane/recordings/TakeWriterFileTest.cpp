#include "Talvane/recordings/TakeWriter.hpp"
#include "platform/audiofiles/AudioFileReader.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/text/Uuid.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace talvane {
namespace {

using testing::ScratchFolder;

std::vector<float> tone(std::size_t n, double rate) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 300 * i / rate));
    return out;
}

struct Sealing {
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("test.compress");

    // Seals and waits for the completion.
    std::optional<std::optional<TakeWriter::Sealed>> seal(const std::string& path) {
        std::optional<std::optional<TakeWriter::Sealed>> answer;
        TakeWriter::compress(
            path, [&](const std::optional<TakeWriter::Sealed>& r) { answer = r; }, queue, main);
        main->runUntil([&] { return answer.has_value(); }, 60);
        return answer;
    }
};

// A live recording through the writer's own queue, finished as the program finishes it.
void record(const std::string& path, double rate, std::size_t frames) {
    auto opened = TakeWriter::open(path, rate, nullptr);
    ASSERT_TRUE(opened.writer) << opened.error;
    auto& w = opened.writer;
    const auto samples = tone(frames, rate);
    const std::size_t step = static_cast<std::size_t>(rate * 0.05);
    for (std::size_t at = 0; at < frames; at += step) {
        std::vector<float> chunk(samples.begin() + at, samples.begin() + std::min(frames, at + step));
        ASSERT_EQ(w->admit(std::int64_t(chunk.size())), TakeWriter::Admission::ok);
        w->queue()->async([w, chunk] { w->writeQueued(chunk); });
        w->queue()->sync([] {}); // a disk that keeps up
    }
    bool done = false;
    w->finish([&](bool) { done = true; });
    ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return done; }, 30)); // where open() reports
}

TEST(TakeWriterFile, ARecordingIsSealedIntoAnM4aAndTheCafRemoved) {
    ScratchFolder dir;
    Sealing s;
    const std::string caf = dir / "2025-03-01 09-05-07 Call - USB Mic.caf";
    record(caf, 48000, 48000 * 3 + 500);
    EXPECT_EQ(testing::output("soxi -D '" + caf + "'"), "3.010417\n");

    const auto answer = s.seal(caf);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->path, dir / "2025-03-01 09-05-07 Call - USB Mic.m4a");
    EXPECT_DOUBLE_EQ((*answer)->seconds, (48000 * 3 + 500) / 48000.0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"2025-03-01 09-05-07 Call - USB Mic.m4a"});
    EXPECT_NEAR(double(testing::decodedSamples((*answer)->path)), 48000 * 3 + 500, 1024);
}

TEST(TakeWriterFile, AKilledWritersFileKeepsItsAudioAndSealsLater) {
    ScratchFolder dir;
    const std::string caf = dir / "killed.caf";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes two seconds in 50 ms chunks and dies without closing anything.
        auto opened = TakeWriter::open(caf, 48000, nullptr);
        if (!opened.writer) ::_exit(2);
        const auto samples = tone(96000, 48000);
        for (std::size_t at = 0; at < samples.size(); at += 2400) {
            opened.writer->writeQueued(std::vector<float>(samples.begin() + at, samples.begin() + at + 2400));
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto opened = AudioFileReader::open(caf);
    ASSERT_TRUE(opened.reader);
    EXPECT_EQ(opened.reader->frames(), 96000);

    Sealing s;
    const auto answer = s.seal(caf);
    ASSERT_TRUE(answer && *answer);
    EXPECT_DOUBLE_EQ((*answer)->seconds, 2.0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"killed.m4a"});
}

TEST(TakeWriterFile, SealingKeepsTheCafWhenItCannotBeSealedWhole) {
    ScratchFolder dir;
    Sealing s;

    // Not audio: no m4a, the file stays, the answer is absent.
    std::ofstream(dir / "text.caf") << "not audio";
    auto answer = s.seal(dir / "text.caf");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);

    // Audio beyond the header (a kill between a write and its header update):
    // the m4a is used, the original stays for what was not sealed.
    record(dir / "lagging.caf", 16000, 16000);
    std::ofstream(dir / "lagging.caf", std::ios::app | std::ios::binary) << std::string(3200, '\x02');
    answer = s.seal(dir / "lagging.caf");
    ASSERT_TRUE(answer && *answer);
    EXPECT_DOUBLE_EQ((*answer)->seconds, 1.0);

    // A link named like a recording is never followed, sealed or removed.
    record(dir / "real.caf", 8000, 800);
    ASSERT_EQ(::symlink((dir / "real.caf").c_str(), (dir / "link.caf").c_str()), 0);
    answer = s.seal(dir / "link.caf");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);

    // The marks of the recordings still unsealed stay with them.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".lagging.caf.open", ".real.caf.open", "lagging.caf",
                                                     "lagging.m4a", "link.caf", "real.caf", "text.caf"}));
}

TEST(TakeWriterFile, OpenNeverReplacesAFile) {
    ScratchFolder dir;
    std::ofstream(dir / "taken.caf") << "keep me";
    auto opened = TakeWriter::open(dir / "taken.caf", 48000, nullptr);
    EXPECT_FALSE(opened.writer);
    EXPECT_EQ(TakeWriter::open(dir / "new.caf", 48000, nullptr).writer->path(), dir / "new.caf");
    EXPECT_EQ(opened.error, "File exists");
    EXPECT_EQ(testing::output("cat '" + (dir / "taken.caf") + "'"), "keep me");
}

HistoryEntry kept(const std::string& file) {
    HistoryEntry e;
    e.id = Uuid::random();
    e.kind = HistoryEntry::Kind::call;
    e.start = Date{1700000000};
    e.seconds = 0;
    e.mic = DeviceFacts{"usbmic", "USB Mic", Transport::usb, 48000, 1, false, true};
    e.app = "FakeCall";
    e.file = file;
    e.unfinished = true;
    return e;
}

TEST(TakeWriterFile, ARecordingIsMarkedBeforeItExistsAndAKilledWritersLeftoverIsFoundByItsMark) {
    ScratchFolder dir;
    Sealing s;
    const std::string caf = dir / "2025-03-01 09-05-07 Call - USB Mic.caf";
    EXPECT_EQ(TakeWriter::markPath(caf), dir / ".2025-03-01 09-05-07 Call - USB Mic.caf.open");

    // Another process records and is killed at a point it chooses: first while
    // its recording is still a call that counts for nothing, then after the
    // entry was kept. The pipes say where it is; nothing waits on time.
    for (const bool keep : {false, true}) {
        int ready[2];
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const HistoryEntry entry = kept(caf);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = TakeWriter::open(caf, 48000, nullptr);
            if (!opened.writer) ::_exit(2);
            opened.writer->writeQueued(tone(4800, 48000));
            if (keep) opened.writer->keep(entry);
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1) ::_exit(3);
            if (::read(release[0], &c, 1) < 0) ::_exit(4);
            ::kill(::getpid(), SIGKILL);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        // While the writer lives its recording is nobody's leftover, and no
        // one seals it from under it.
        EXPECT_TRUE(TakeWriter::leftovers(dir.path).empty());
        const auto answer = s.seal(caf);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, std::nullopt);
        EXPECT_EQ(::access(caf.c_str(), F_OK), 0);

        ASSERT_EQ(::write(release[1], &c, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

        const auto found = TakeWriter::leftovers(dir.path);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].path, caf);
        EXPECT_FALSE(found[0].unreadable);
        if (keep) {
            ASSERT_TRUE(found[0].record);
            EXPECT_EQ(found[0].record->id, entry.id);
            EXPECT_EQ(found[0].record->file, caf);
            // Sealing takes the mark with the recording.
            const auto sealed = s.seal(caf);
            ASSERT_TRUE(sealed && *sealed);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"2025-03-01 09-05-07 Call - USB Mic.m4a"});
        } else {
            EXPECT_FALSE(found[0].record);
            TakeWriter::discard(caf);
            EXPECT_TRUE(dir.names().empty());
        }
    }
}

TEST(TakeWriterFile, LeftoversAreOnlyMarkedRecordingsAndAMarkWithoutOneGoes) {
    ScratchFolder dir;
    // Not ours: a recording without a mark, and a hidden file that only looks like one.
    std::ofstream(dir / "mine.caf") << "not a recording of the program";
    std::ofstream(dir / ".mine.caf.opened") << "";
    // A mark whose recording was sealed or removed before the mark went.
    std::ofstream(dir / ".gone.caf.open") << "";
    // A mark that does not read as an entry: its recording is left as it is.
    record(dir / "odd.caf", 8000, 800);
    std::ofstream(dir / ".odd.caf.open") << "{not json\n";
    // A closed recording whose writer kept nothing.
    record(dir / "plain.caf", 8000, 800);
    // A recording that counts, though its entry has no line form: never taken for one that does not.
    {
        auto opened = TakeWriter::open(dir / "unwritten.caf", 8000, nullptr);
        ASSERT_TRUE(opened.writer);
        HistoryEntry entry = kept(dir / "unwritten.caf");
        entry.seconds = std::nan("");
        opened.writer->keep(entry);
        opened.writer->closeNow();
    }

    auto found = TakeWriter::leftovers(dir.path);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, dir / "odd.caf");
    EXPECT_TRUE(found[0].unreadable);
    EXPECT_EQ(found[1].path, dir / "plain.caf");
    EXPECT_FALSE(found[1].unreadable || found[1].record);
    EXPECT_EQ(found[2].path, dir / "unwritten.caf");
    EXPECT_TRUE(found[2].unreadable);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{".mine.caf.opened", ".odd.caf.open", ".plain.caf.open", ".unwritten.caf.open",
                                        "mine.caf", "odd.caf", "plain.caf", "unwritten.caf"}));

    // A file that cannot be opened has no mark left behind either.
    EXPECT_FALSE(TakeWriter::open(dir / "missing/new.caf", 8000, nullptr).writer);
    EXPECT_FALSE(TakeWriter::open(dir / "mine.caf", 8000, nullptr).writer);
    EXPECT_EQ(::access((dir / ".mine.caf.open").c_str(), F_OK), -1);
}

} // namespace
} // namespace talvane
