#include "platform/dispatch/DispatchQueue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <pthread.h>
#include <vector>

namespace talvane {

DispatchQueue::DispatchQueue(std::string label, std::shared_ptr<Clock> clock)
    : store_(std::make_shared<Store>(clock ? std::move(clock) : Clock::system())), label_(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::async(Job job) { post(std::nullopt, std::move(job)); }

void DispatchQueue::after(double seconds, Job job) { post(clock()->now() + seconds, std::move(job)); }

void DispatchQueue::at(double deadline, Job job) { post(deadline, std::move(job)); }

void DispatchQueue::post(std::optional<double> deadline, Job job) {
    if (!job) return;
    if (deadline) {
        // A NaN key would break the ordering of the timed jobs for good: such a
        // job is refused. A deadline further away than any run lasts is held at
        // that distance, so arithmetic on it stays finite.
        if (std::isnan(*deadline)) return;
        *deadline = std::min(*deadline, store_->clock->now() + maxDelaySeconds);
    }
    {
        std::lock_guard lock(store_->mutex);
        if (deadline) {
            store_->timed.emplace(std::make_pair(*deadline, store_->sequence++), std::move(job));
        } else {
            store_->ready.push_back(Store::Ready{store_->clock->now(), false, std::move(job)});
        }
    }
    store_->changed.notify_all();
    wake();
}

std::optional<DispatchQueue::Job> DispatchQueue::Store::takeDue(double now) {
    while (!timed.empty() && timed.begin()->first.first <= now) {
        // A timed job that came due no later than an async job was posted runs
        // before it; timed jobs keep their deadline order among themselves.
        const double deadline = timed.begin()->first.first;
        auto place = std::find_if(ready.begin(), ready.end(), [&](const Ready& entry) {
            return entry.time > deadline || (!entry.timed && entry.time >= deadline);
        });
        ready.insert(place, Ready{deadline, true, std::move(timed.begin()->second)});
        timed.erase(timed.begin());
    }
    if (ready.empty()) return std::nullopt;
    Job job = std::move(ready.front().job);
    ready.pop_front();
    return job;
}

std::optional<double> DispatchQueue::Store::nextDeadline() const {
    if (timed.empty()) return std::nullopt;
    return timed.begin()->first.first;
}

namespace {

// Threads of queues that were released by one of their own jobs cannot join
// themselves; they are handed here and joined by the next queue release on
// another thread, or at exit, by which time they have finished.
class Reaper {
public:
    void add(std::thread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }
    void joinOthers() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) {
            if (t.get_id() == std::this_thread::get_id()) {
                add(std::move(t));
            } else if (t.joinable()) {
                t.join();
            }
        }
    }
    ~Reaper() { joinOthers(); }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

Reaper& reaper() {
    static Reaper instance;
    return instance;
}

class SerialQueue final : public DispatchQueue {
public:
    SerialQueue(std::string label, std::shared_ptr<Clock> clock) : DispatchQueue(std::move(label), std::move(clock)) {
        reaper(); // made before any queue thread, so it outlives them at exit
        auto ready = std::make_shared<std::promise<void>>();
        auto started = ready->get_future();
        // Threads are named after the label's last component ("watcher",
        // "analysis"), which is what fits the system's 15 characters.
        std::string name = this->label();
        if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
        name.resize(std::min<std::size_t>(name.size(), 15));
        thread_ = std::thread([store = store_, ready, id = threadID_, name] {
            pthread_setname_np(pthread_self(), name.c_str());
            id->store(std::this_thread::get_id());
            ready->set_value();
            run(*store);
        });
        started.wait();
    }

    ~SerialQueue() override {
        {
            std::lock_guard lock(store_->mutex);
            store_->stopping = true;
        }
        store_->changed.notify_all();
        if (std::this_thread::get_id() == thread_.get_id()) {
            // Released by one of its own jobs: the loop ends after this job.
            reaper().add(std::move(thread_));
        } else {
            thread_.join();
            reaper().joinOthers();
        }
    }

    void sync(Job job) override {
        if (!job) return;
        if (isCurrent()) {
            job();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        async([&] {
            try {
                job();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        finished.get();
    }

    bool isCurrent() const override { return std::this_thread::get_id() == threadID_->load(); }

protected:
    void wake() override {}

private:
    // Touches only the store, never the queue object, which may be gone.
    static void run(Store& store) {
        std::unique_lock lock(store.mutex);
        for (;;) {
            const double now = store.clock->now();
            if (auto job = store.takeDue(now)) {
                lock.unlock();
                (*job)();
                job.reset();
                lock.lock();
                continue;
            }
            if (store.stopping) {
                store.timed.clear();
                return;
            }
            const auto deadline = store.nextDeadline();
            if (!deadline) {
                store.changed.wait(lock);
            } else if (store.clock->isReal()) {
                const auto wait = std::chrono::duration<double>(*deadline - now);
                store.changed.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
            } else {
                // A hand-driven clock does not wake us; look again shortly.
                store.changed.wait_for(lock, std::chrono::milliseconds(1));
            }
        }
    }

    std::shared_ptr<std::atomic<std::thread::id>> threadID_ = std::make_shared<std::atomic<std::thread::id>>();
    std::thread thread_;
};

} // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, std::shared_ptr<Clock> clock) {
    return std::make_shared<SerialQueue>(std::move(label), std::move(clock));
}

} // namespace talvane
