#include "Talvane/recordings/TakeWriter.hpp"
#include "platform/audiofiles/AudioFileReader.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"lagging.caf", "lagging.m4a", "link.caf", "real.caf", "text.caf"}));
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

} // namespace
} // namespace talvane
