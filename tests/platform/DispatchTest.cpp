/*
 * Tests the dispatch layer: serial DispatchQueues, each running jobs on a thread of its own; a
 * MainQueue that runs jobs only when drained; and DispatchTimers that post repeated or one-shot
 * firings to either kind. Many tests give the queues a ManualClock, so timed jobs come due only
 * when the test moves the clock. A MainQueue's runUntil serves as a bounded wait for work done on
 * other threads. Log lets jobs on any thread record values under one mutex, in the order they ran.
 */
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

using namespace talvane;

namespace {

// Collects values from any thread.
struct Log {
    std::mutex mutex;
    std::vector<int> values;
    void add(int v) {
        std::lock_guard lock(mutex);
        values.push_back(v);
    }
    // Returns a copy taken under the lock, so the caller can compare it while jobs may still be
    // adding.
    std::vector<int> get() {
        std::lock_guard lock(mutex);
        return values;
    }
};

} // namespace

TEST(DispatchQueue, RunsJobsInPostingOrderOnItsOwnThread) {
    auto queue = DispatchQueue::serial("test.serial");
    Log log;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i) {
        queue->async([&, i] {
            if (!queue->isCurrent()) onQueue = false;
            log.add(i);
        });
    }
    // The queue is serial, so an empty sync returns only after every job posted before it has run.
    // Only then is the log complete.
    queue->sync([] {});
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(log.get(), expected);
    EXPECT_TRUE(onQueue);
    // The test's own thread is not the queue's thread, so isCurrent is false here.
    EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueue, SyncOnItselfRunsInPlaceAndPassesErrorsOn) {
    auto queue = DispatchQueue::serial("test.sync");
    int value = 0;
    // The inner sync is made from the queue's own thread, where waiting for the queue could never
    // end. The expected 7 shows the job ran at once instead.
    queue->sync([&] { queue->sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
    // The exception thrown inside the job comes out of sync on the calling thread.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    queue->sync([&] { value = 8; }); // the queue still works
    EXPECT_EQ(value, 8);
}

// Each deadline is the clock's time plus the delay, so from 100 the jobs are due at 101, 100.5 and
// 100.5. The empty sync shows nothing runs before the clock moves. Advancing to 100.5 releases 1
// and then 11, in posting order, and advancing to 101 releases 2.
TEST(DispatchQueue, TimedJobsWaitForTheirDeadlineOnAManualClock) {
    auto clock = std::make_shared<ManualClock>(100);
    auto queue = DispatchQueue::serial("test.after", clock);
    Log log;
    queue->after(1.0, [&] { log.add(2); });
    queue->after(0.5, [&] { log.add(1); });
    queue->after(0.5, [&] { log.add(11); }); // same deadline: posting order
    queue->sync([] {});
    EXPECT_TRUE(log.get().empty());
    clock->advance(0.5);
    // The waiter is used only for runUntil, which keeps checking the condition up to the limit
    // while the queue's thread catches up with the new time.
    MainQueue waiter(clock);
    ASSERT_TRUE(waiter.runUntil([&] { return log.get().size() == 2; }, 2));
    EXPECT_EQ(log.get(), (std::vector<int>{1, 11}));
    clock->advance(0.5);
    ASSERT_TRUE(waiter.runUntil([&] { return log.get().size() == 3; }, 2));
    EXPECT_EQ(log.get(), (std::vector<int>{1, 11, 2}));
}

// Once the test drops its reference, the job holds the last one, so the queue is released from its
// own thread. posterLetGo makes sure the test's reset happens first. The test passes only if this
// finishes, and a later queue can still be made and released.
TEST(DispatchQueue, ReleasedByItsOwnJobFinishesCleanly) {
    auto queue = DispatchQueue::serial("test.self");
    std::atomic<bool> posterLetGo{false};
    std::atomic<bool> ran{false};
    queue->async([q = queue, &posterLetGo, &ran]() mutable {
        while (!posterLetGo.load()) std::this_thread::yield();
        q.reset(); // last reference: released on its own thread
        ran = true;
    });
    queue.reset();
    posterLetGo = true;
    MainQueue waiter;
    EXPECT_TRUE(waiter.runUntil([&] { return ran.load(); }, 2));
    // A later queue release joins the finished thread.
    auto other = DispatchQueue::serial("test.other");
    other.reset();
}

// wakeups counts the two posts made from outside a drain. drain returns the number of jobs it ran:
// 2 here, counting the job posted during the drain. It leaves the timed job due at 2.0 as the next
// deadline, and setting the clock to 2 runs it, leaving none.
TEST(MainQueue, RunsOnlyWhenDrainedAndCallsTheWakeupHook) {
    auto clock = std::make_shared<ManualClock>(0);
    MainQueue main(clock);
    int wakeups = 0;
    main.setWakeup([&] { ++wakeups; });
    Log log;
    main.async([&] {
        log.add(1);
        main.async([&] { log.add(2); }); // posted while draining: runs in the same drain
    });
    main.after(2.0, [&] { log.add(3); });
    EXPECT_EQ(wakeups, 2);
    EXPECT_TRUE(log.get().empty());
    EXPECT_EQ(main.drain(), 2u);
    EXPECT_EQ(log.get(), (std::vector<int>{1, 2}));
    EXPECT_EQ(main.nextDeadline(), 2.0);
    clock->set(2.0);
    EXPECT_EQ(main.drain(), 1u);
    EXPECT_EQ(log.get(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(main.nextDeadline());
}

// The worker blocks in sync until the main thread drains inside runUntil. isCurrent inside the job
// shows it ran as the main queue.
TEST(MainQueue, SyncFromAnotherThreadWaitsForTheDrain) {
    auto main = std::make_shared<MainQueue>();
    auto worker = DispatchQueue::serial("test.worker");
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnMain{false};
    worker->async([&] {
        main->sync([&] { ranOnMain = main->isCurrent(); });
        done = true;
    });
    EXPECT_TRUE(main->runUntil([&] { return done.load(); }, 2));
    EXPECT_TRUE(ranOnMain);
}

// The first firing comes at 10 with a delay of 0, then every 0.5 on the grid 10.5, 11.0 and so on.
// At 10.4 nothing is due. At 12.2 the missed points 11.0, 11.5 and 12.0 give a single firing, and
// the next deadline stays on the grid at 12.5 rather than 12.7.
TEST(DispatchTimer, RepeatsOnItsGridSkipsMissedFiringsAndStopsWhenCancelled) {
    auto clock = std::make_shared<ManualClock>(10);
    auto main = std::make_shared<MainQueue>(clock);
    int fired = 0;
    auto timer = DispatchTimer::start(main, 0, 0.5, 0.05, [&] { ++fired; });
    main->drain();
    EXPECT_EQ(fired, 1); // first firing at once
    clock->set(10.4);
    main->drain();
    EXPECT_EQ(fired, 1);
    clock->set(10.5);
    main->drain();
    EXPECT_EQ(fired, 2);
    clock->set(12.2); // missed 11.0, 11.5, 12.0: one firing, next at 12.5
    main->drain();
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(main->nextDeadline(), 12.5);
    timer->cancel();
    clock->set(20);
    main->drain();
    EXPECT_EQ(fired, 3);
}

// An interval of 0 makes a one-shot timer: due at 1.0, it fires once across drains at 1, 2 and 3.
// Releasing the only reference to the repeating timer stops it before it ever fires.
TEST(DispatchTimer, OneShotFiresOnceAndReleaseCancels) {
    auto clock = std::make_shared<ManualClock>(0);
    auto main = std::make_shared<MainQueue>(clock);
    int once = 0, released = 0;
    auto shot = DispatchTimer::start(main, 1.0, 0, 0, [&] { ++once; });
    auto gone = DispatchTimer::start(main, 1.0, 1.0, 0, [&] { ++released; });
    gone.reset();
    for (double t : {1.0, 2.0, 3.0}) {
        clock->set(t);
        main->drain();
    }
    EXPECT_EQ(once, 1);
    EXPECT_EQ(released, 0);
}

// This test uses a real clock. The cancel runs on the queue's own thread between firings, and the
// empty sync afterwards lets any firing already queued run, so the count read after the cancel
// must not grow.
TEST(DispatchTimer, FiresOnASerialQueueInRealTime) {
    auto queue = DispatchQueue::serial("test.timer");
    std::atomic<int> fired{0};
    auto timer = DispatchTimer::start(queue, 0, 0.01, 0.001, [&] { ++fired; });
    MainQueue waiter;
    EXPECT_TRUE(waiter.runUntil([&] { return fired.load() >= 3; }, 5));
    queue->sync([&] { timer->cancel(); });
    const int after = fired.load();
    queue->sync([] {});
    EXPECT_EQ(fired.load(), after);
}

// The timed job came due at 1.0 before the second async was posted, so it runs ahead of that job.
// after(2.0) posted while the clock reads 5 is due at 7 and stays queued.
TEST(MainQueue, ATimerThatCameDueRunsBeforeJobsPostedAfterIt) {
    auto clock = std::make_shared<ManualClock>(0);
    MainQueue main(clock);
    Log log;
    main.async([&] { log.add(0); });
    main.after(1.0, [&] { log.add(1); });
    clock->set(1.0);
    main.async([&] { log.add(2); });
    clock->set(5.0);
    main.after(2.0, [&] { log.add(3); }); // due at 7: not yet
    main.drain();
    EXPECT_EQ(log.get(), (std::vector<int>{0, 1, 2}));
}

namespace talvane {
namespace {

// The NaN delay is never queued. The infinite at() and the 1e300 delay are both held at the
// posting time 10 plus maxDelaySeconds, and they run there in posting order, after the ordinary
// job due at 11.
TEST(MainQueue, RefusesNaNDeadlinesAndHoldsHugeOnesAtTheLongestDelay) {
    auto clock = std::make_shared<ManualClock>(10);
    MainQueue main(clock);
    std::vector<int> ran;
    main.after(std::nan(""), [&] { ran.push_back(0); });
    main.at(std::numeric_limits<double>::infinity(), [&] { ran.push_back(1); });
    main.after(1e300, [&] { ran.push_back(2); });
    main.after(1.0, [&] { ran.push_back(3); });
    // The queue still orders its jobs: the ordinary one comes due on time.
    EXPECT_EQ(main.nextDeadline(), 11.0);
    clock->set(11);
    main.drain();
    EXPECT_EQ(ran, std::vector<int>{3});
    EXPECT_EQ(main.nextDeadline(), 10 + DispatchQueue::maxDelaySeconds);
    clock->set(10 + DispatchQueue::maxDelaySeconds);
    main.drain();
    EXPECT_EQ(ran, (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(main.nextDeadline()) << "the NaN job was never queued";
}

} // namespace
} // namespace talvane
