/*
 * Exercises TakeWriter, which takes a recording's samples and writes them to a File on a serial
 * dispatch queue. The tests check how it admits samples against a backlog limit, writes chunks,
 * reports a failure and closes the file. Each writer is built around an in-memory file whose state
 * the test shares, so the test can read what was written, or make the next write fail, after the
 * writer owns the file. Work is posted to the writer's queue, and settle waits for that queue and
 * then drains the main queue before the results are checked.
 */
#include "Talvane/recordings/TakeWriter.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvane {
namespace {

// A recording file in memory that can be told to fail its next write.
struct MemoryFile : TakeWriter::File {
    // Held through a shared_ptr so the test keeps a handle after the MemoryFile is moved into the
    // writer; the mutex serializes write and close against each other.
    struct State {
        std::mutex mutex;
        std::vector<float> samples;
        // When set, the next write returns this text as its error instead of appending, so exactly
        // one write fails.
        std::optional<std::string> failNext;
        bool closed = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    std::optional<std::string> write(std::span<const float> s) override {
        std::lock_guard guard(state->mutex);
        // std::exchange hands back the message and leaves nullopt, so the failure fires once and
        // the failing chunk's samples are never stored.
        if (state->failNext) return std::exchange(state->failNext, std::nullopt);
        state->samples.insert(state->samples.end(), s.begin(), s.end());
        return std::nullopt;
    }
    void close() override {
        std::lock_guard guard(state->mutex);
        state->closed = true;
    }
};

struct Fixture {
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("test.writer");
    std::shared_ptr<MemoryFile::State> file;
    std::vector<std::string> errors;
    // Kept beside errors so a test can check that the callback names the writer that failed, not
    // just the message.
    std::vector<std::shared_ptr<TakeWriter>> failed; // which writer each error named
    std::shared_ptr<TakeWriter> writer;

    // The callback captures this, so the Fixture must stay where it is and outlive any queued work
    // that can report.
    explicit Fixture(std::int64_t maxQueued, double sampleRate = 48000) {
        auto f = std::make_unique<MemoryFile>();
        file = f->state;
        writer = std::make_shared<TakeWriter>(
            std::move(f), sampleRate, maxQueued,
            [this](const std::shared_ptr<TakeWriter>& w, const std::string& e) {
                failed.push_back(w);
                errors.push_back(e);
            },
            queue, main);
    }
    // The empty sync returns only after everything posted earlier to the serial queue has run;
    // draining main afterwards runs whatever that work posted there, so the order matters.
    void settle() {
        queue->sync([] {});
        main->drain();
    }
};

// With a limit of 10, six samples and then four reach exactly 10 and are still ok; the eleventh
// sample overflows and stops the writer, and any admit after that is dropped.
TEST(TakeWriter, AdmitsUpToItsLimitThenOverflowsAndDropsEverythingAfter) {
    Fixture f(10);
    EXPECT_EQ(f.writer->admit(6), TakeWriter::Admission::ok);
    EXPECT_EQ(f.writer->admit(4), TakeWriter::Admission::ok); // exactly at the limit
    EXPECT_EQ(f.writer->backlog(), (TakeWriter::Backlog{10, false}));
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::overflow);
    EXPECT_TRUE(f.writer->backlog().stopped);
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::dropped);

    // The overflow report reaches errors only once settle has run both queues.
    f.queue->async([w = f.writer] { w->overflow(); });
    f.settle();
    EXPECT_EQ(f.errors, std::vector<std::string>{"the folder is too slow to keep up."});
    EXPECT_EQ(f.failed, std::vector<std::shared_ptr<TakeWriter>>{f.writer});
    EXPECT_TRUE(f.file->closed);
}

TEST(TakeWriter, MakeSetsTheBacklogToTwoSecondsOfAudio) {
    // Two seconds at 44100.7 Hz is 88201.4 samples, which comes out as 88201; a null callback is
    // accepted.
    EXPECT_EQ(TakeWriter::make(std::make_unique<MemoryFile>(), 48000, nullptr)->maxQueued(), 96000);
    EXPECT_EQ(TakeWriter::make(std::make_unique<MemoryFile>(), 44100.7, nullptr)->maxQueued(), 88201);
}

// Admitting three samples and then writing a three-sample chunk brings the queued count back to 0.
TEST(TakeWriter, WritesQueuedChunksAndTakesThemOffTheBacklog) {
    Fixture f(100);
    ASSERT_EQ(f.writer->admit(3), TakeWriter::Admission::ok);
    f.queue->async([w = f.writer] { w->writeQueued({0.5f, -1.0f, 1.0f}); });
    f.settle();
    EXPECT_EQ(f.file->samples, (std::vector<float>{0.5f, -1.0f, 1.0f}));
    EXPECT_EQ(f.writer->backlog(), (TakeWriter::Backlog{0, false}));
    EXPECT_TRUE(f.errors.empty());
}

// Two chunks of two are admitted (queued 4). The first write fails, so neither chunk reaches the
// file and the error is reported only once. Both chunks still leave the backlog, which ends at 0
// and stopped.
TEST(TakeWriter, AWriteErrorFailsTheWriterAndReportsOnce) {
    Fixture f(100);
    f.file->failNext = "disk full";
    ASSERT_EQ(f.writer->admit(2), TakeWriter::Admission::ok);
    ASSERT_EQ(f.writer->admit(2), TakeWriter::Admission::ok);
    f.queue->async([w = f.writer] { w->writeQueued({0.1f, 0.2f}); });
    f.queue->async([w = f.writer] { w->writeQueued({0.3f, 0.4f}); });
    f.settle();
    EXPECT_EQ(f.errors, std::vector<std::string>{"disk full"});
    EXPECT_TRUE(f.file->samples.empty());
    EXPECT_EQ(f.writer->backlog(), (TakeWriter::Backlog{0, true}));
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::dropped);
}

// A file that remembers the size of every buffer it was handed.
struct ChunkFile : TakeWriter::File {
    // Each buffer is copied into its own vector so the test can see how writeAll split the take;
    // shared so it outlives the move into the writer.
    std::shared_ptr<std::vector<std::vector<float>>> chunks = std::make_shared<std::vector<std::vector<float>>>();
    std::optional<std::string> write(std::span<const float> s) override {
        chunks->emplace_back(s.begin(), s.end());
        return std::nullopt;
    }
    void close() override {}
};

// At 48000 Hz, 100000 samples split into one-second buffers of 48000, 48000 and the remaining
// 4000. At 1.5 Hz a second is taken as one sample, and an empty take writes nothing. Samples are
// divided by 32767, so -32768 maps slightly below -1.0 and is not clamped.
TEST(TakeWriter, WriteAllWritesOneSecondBuffersScaledBy32767) {
    struct Case {
        double rate;
        std::size_t samples;
        std::vector<std::size_t> sizes;
    };
    for (const Case& c : {Case{48000, 100000, {48000, 48000, 4000}}, Case{1.5, 3, {1, 1, 1}}, Case{8000, 0, {}}}) {
        auto main = std::make_shared<MainQueue>();
        auto file = std::make_unique<ChunkFile>();
        auto chunks = file->chunks;
        // A limit of 10 is far below the 100000-sample take, which shows that writeAll does not go
        // through admission.
        auto writer = std::make_shared<TakeWriter>(std::move(file), c.rate, 10, nullptr,
                                                   DispatchQueue::serial("test.writer"), main);
        std::vector<std::int16_t> take(c.samples, 100);
        if (!take.empty()) take.front() = -32768;
        writer->writeAll(take);
        // No main drain is needed because no failure callback is set.
        writer->queue()->sync([] {});
        std::vector<std::size_t> sizes;
        for (const auto& chunk : *chunks) sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.sizes) << "rate " << c.rate;
        if (!chunks->empty()) {
            EXPECT_EQ(chunks->front().front(), -32768.0f / 32767.0f);
            EXPECT_EQ(chunks->back().back(), 100.0f / 32767.0f);
        }
        EXPECT_EQ(writer->backlog(), (TakeWriter::Backlog{0, false})) << "a whole take leaves the backlog alone";
    }
}

// finish is posted behind the chunk already queued, so that chunk is written before the file
// closes, and the callback gets true. A writer whose write already failed reports false instead.
TEST(TakeWriter, FinishClosesBehindQueuedChunksAndTellsWhetherAFileWasOpen) {
    Fixture f(100);
    ASSERT_EQ(f.writer->admit(2), TakeWriter::Admission::ok);
    std::vector<bool> finished;
    f.queue->async([w = f.writer] { w->writeQueued({0.25f, 0.5f}); });
    f.writer->finish([&](bool hadFile) { finished.push_back(hadFile); });
    f.settle();
    EXPECT_EQ(f.file->samples, (std::vector<float>{0.25f, 0.5f})) << "the chunk queued first is written first";
    EXPECT_TRUE(f.file->closed);
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::dropped);

    Fixture broken(100);
    broken.file->failNext = "disk full";
    // Three samples make a single buffer, and failNext makes that write fail, so the writer is
    // broken before finish runs.
    broken.writer->writeAll({1, 2, 3});
    broken.writer->finish([&](bool hadFile) { finished.push_back(hadFile); });
    broken.settle();
    EXPECT_EQ(broken.errors, std::vector<std::string>{"disk full"});
    EXPECT_EQ(finished, (std::vector<bool>{true, false}));
}

// closeNow closes the file at once, before anything is settled; chunks posted after it and
// writeAll then write nothing and report no error.
TEST(TakeWriter, CloseNowDropsWhatIsStillQueuedWithoutReporting) {
    Fixture f(100);
    ASSERT_EQ(f.writer->admit(2), TakeWriter::Admission::ok);
    f.writer->closeNow();
    EXPECT_TRUE(f.file->closed);
    f.queue->async([w = f.writer] { w->writeQueued({0.1f, 0.2f}); });
    f.writer->writeAll({5, 6});
    f.settle();
    EXPECT_TRUE(f.file->samples.empty());
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(f.writer->backlog().queued, 0);
}

} // namespace
} // namespace talvane
