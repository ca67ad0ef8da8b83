/*
 * Tests TakeWriter's admission limit, its queued writes and how it reports failures, using a
 * recording file held in memory. The fixture gives the writer a serial queue for its writes and a
 * main queue for its error callback. settle waits for the write queue and then drains the main
 * queue, so any error a write reported is in errors by the time the test checks.
 */
#include "Talvane/TakeWriter.hpp"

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
    struct State {
        std::mutex mutex;
        std::vector<float> samples;
        std::optional<std::string> failNext;
        bool closed = false;
    };
    // Shared so the test can read and set the file's state after the file itself has been moved
    // into the writer.
    std::shared_ptr<State> state = std::make_shared<State>();

    std::optional<std::string> write(std::span<const float> s) override {
        std::lock_guard guard(state->mutex);
        // The failure is returned once and cleared, so only the next write fails.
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
    std::shared_ptr<TakeWriter> writer;

    explicit Fixture(std::int64_t maxQueued) {
        auto f = std::make_unique<MemoryFile>();
        file = f->state;
        writer = std::make_shared<TakeWriter>(
            std::move(f), maxQueued, [this](const std::string& e) { errors.push_back(e); }, queue, main);
    }
    void settle() {
        queue->sync([] {});
        main->drain();
    }
};

TEST(TakeWriter, AdmitsUpToItsLimitThenOverflowsAndDropsEverythingAfter) {
    Fixture f(10);
    EXPECT_EQ(f.writer->admit(6), TakeWriter::Admission::ok);
    // The limit is inclusive: 6 + 4 = 10 is still admitted.
    EXPECT_EQ(f.writer->admit(4), TakeWriter::Admission::ok); // exactly at the limit
    EXPECT_EQ(f.writer->backlog(), (TakeWriter::Backlog{10, false}));
    // 11 would pass the limit; the first admission over it reports overflow and stops the writer.
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::overflow);
    EXPECT_TRUE(f.writer->backlog().stopped);
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::dropped);

    // Run on the write queue, where the writer does its work, before the reported error and the
    // close are checked.
    f.queue->async([w = f.writer] { w->overflow(); });
    f.settle();
    EXPECT_EQ(f.errors, std::vector<std::string>{"the folder is too slow to keep up."});
    EXPECT_TRUE(f.file->closed);
}

TEST(TakeWriter, WritesQueuedChunksAndTakesThemOffTheBacklog) {
    Fixture f(100);
    ASSERT_EQ(f.writer->admit(3), TakeWriter::Admission::ok);
    f.queue->async([w = f.writer] { w->writeQueued({0.5f, -1.0f, 1.0f}); });
    f.settle();
    EXPECT_EQ(f.file->samples, (std::vector<float>{0.5f, -1.0f, 1.0f}));
    EXPECT_EQ(f.writer->backlog(), (TakeWriter::Backlog{0, false}));
    EXPECT_TRUE(f.errors.empty());
}

TEST(TakeWriter, AWriteErrorFailsTheWriterAndReportsOnce) {
    Fixture f(100);
    f.file->failNext = "disk full";
    ASSERT_EQ(f.writer->admit(2), TakeWriter::Admission::ok);
    // Four samples are now queued.
    ASSERT_EQ(f.writer->admit(2), TakeWriter::Admission::ok);
    f.queue->async([w = f.writer] { w->writeQueued({0.1f, 0.2f}); });
    f.queue->async([w = f.writer] { w->writeQueued({0.3f, 0.4f}); });
    f.settle();
    // The failing write reports its error once, and the second chunk is never written.
    EXPECT_EQ(f.errors, std::vector<std::string>{"disk full"});
    EXPECT_TRUE(f.file->samples.empty());
    // Both chunks leave the backlog and the writer stays stopped.
    EXPECT_EQ(f.writer->backlog(), (TakeWriter::Backlog{0, true}));
    EXPECT_EQ(f.writer->admit(1), TakeWriter::Admission::dropped);
}

} // namespace
} // namespace talvane
