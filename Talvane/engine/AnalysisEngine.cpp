/*
 * Runs one microphone's measuring loop on the serial analysis queue that all engines share. Public
 * calls only queue work there. startNow opens the capture stream and a timer, and each tick drains
 * the ring, analyses new samples, feeds the take writers and the check recording, then posts
 * meters and verdict to the main queue. Queued jobs hold a strong self, while the timer holds the
 * engine only weakly. Far-end requests are deduplicated on the main thread, and the tap is built
 * or dropped on the analysis queue.
 */
#include "Talvane/engine/AnalysisEngine.hpp"

#include "Talvane/recordings/CheckRecording.hpp"
#include "Talvane/recordings/TakeWriter.hpp"
#include "capture/AudioDevices.hpp"
#include "capture/AudioError.hpp"
#include "capture/DeviceStream.hpp"
#include "capture/FarEndTap.hpp"
#include "core/measurement/FrameMeter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/log/Logger.hpp"
#include "sounds/SoundClassifier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace talvane {
namespace {

const Logger& captureLog() {
    static const Logger log("capture");
    return log;
}

// Guards the lazily made queue, since queue() and replaceQueueForTesting may run on different
// threads.
std::mutex queueLock;
std::shared_ptr<DispatchQueue>& sharedQueue() {
    static std::shared_ptr<DispatchQueue> queue;
    return queue;
}

} // namespace

std::shared_ptr<DispatchQueue> AnalysisEngine::queue() {
    std::lock_guard guard(queueLock);
    auto& queue = sharedQueue();
    // The first caller makes the serial queue and everyone after shares it, which is what orders
    // one engine's stop before the next one's start.
    if (!queue) queue = DispatchQueue::serial(std::string(bundleIdentifier) + ".analysis");
    return queue;
}

void AnalysisEngine::replaceQueueForTesting(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard guard(queueLock);
    sharedQueue() = std::move(queue);
}

std::shared_ptr<AnalysisEngine> AnalysisEngine::make(Context context, ResultHandler onResult,
                                                     FailureHandler onFailure) {
    // The Private tag lets make_shared reach the constructor while outside code cannot, so every
    // engine sits in a shared_ptr and shared_from_this works in its jobs.
    return std::make_shared<AnalysisEngine>(Private{}, std::move(context), std::move(onResult), std::move(onFailure));
}

// analyzer_ reads the rate from context before context_ takes it over, and started_ reads the
// clock of the queue in use; both hold because of the members' declaration order.
AnalysisEngine::AnalysisEngine(Private, Context context, ResultHandler onResult, FailureHandler onFailure)
    : queue_(queue()),
      main_(MainQueue::shared()),
      analyzer_(context.device.sampleRate, Analyzer::VoiceGate::separation),
      context_(std::move(context)),
      started_(queue_->clock()->now()),
      onResult_(std::move(onResult)),
      onFailure_(std::move(onFailure)) {}

AnalysisEngine::~AnalysisEngine() = default;

void AnalysisEngine::post(std::function<void()> job) { main_->async(std::move(job)); }

// --- Operations: each queues its work on the analysis queue. ---

void AnalysisEngine::start() {
    // Each job captures a shared_ptr to self, so the engine outlives its queued work even when the
    // main thread lets go.
    queue_->async([self = shared_from_this()] { self->startNow(); });
}

void AnalysisEngine::stop() {
    queue_->async([self = shared_from_this()] { self->stopNow(); });
}

void AnalysisEngine::updateContext(Context context) {
    queue_->async(
        [self = shared_from_this(), context = std::move(context)]() mutable { self->context_ = std::move(context); });
}

void AnalysisEngine::setWriters(std::vector<std::shared_ptr<TakeWriter>> writers) {
    queue_->async(
        [self = shared_from_this(), writers = std::move(writers)]() mutable { self->writers_ = std::move(writers); });
}

void AnalysisEngine::setPaused(bool paused) {
    queue_->async([self = shared_from_this(), paused] { self->paused_ = paused; });
}

void AnalysisEngine::gainChanged() {
    queue_->async([self = shared_from_this()] { self->analyzer_.gainChanged(); });
}

void AnalysisEngine::setRecording(bool on, RecordingHandler completion) {
    queue_->async([self = shared_from_this(), on, completion = std::move(completion)] {
        if (on) {
            self->recorded_.reset(); // the old recording's room goes before the new one is taken
            self->recorded_.emplace(self->analyzer_.sampleRate());
            return;
        }
        // Turning off with no running recording still calls the completion, with no samples.
        std::vector<std::int16_t> samples;
        if (self->recorded_) samples = self->recorded_->samples();
        self->recorded_.reset();
        if (completion) {
            self->post([completion, samples = std::move(samples), rate = self->analyzer_.sampleRate()]() mutable {
                completion(std::move(samples), rate);
            });
        }
    });
}

void AnalysisEngine::afterPending(std::function<void()> callback) {
    auto main = MainQueue::shared();
    // The analysis queue is serial, so this job runs after every earlier one and only then queues
    // the callback on the main queue.
    queue()->async([main, callback = std::move(callback)] { main->async(callback); });
}

// --- Start and stop ---

void AnalysisEngine::fail(const std::string& reason) {
    if (onFailure_) post([onFailure = onFailure_, reason] { onFailure(reason); });
}

void AnalysisEngine::startNow() {
    // The device is looked up again by uid, so one that vanished since make fails here instead of
    // opening.
    const std::optional<hal::ObjectID> device = AudioDevices::device(context_.device.uid);
    if (!device) {
        fail("it is gone");
        return;
    }
    try {
        auto stream = std::make_unique<DeviceStream>(*device, DeviceStream::Input::capture, nullptr, ringSeconds);
        stream->start();
        // stream_ is set only after start succeeds, so a failed open leaves no stream and tick
        // returns at once.
        stream_ = std::move(stream);
    } catch (const AudioError& error) {
        fail(error.description());
        return;
    }

    analyzer_.tagger = SoundClassifier::make(analyzer_.sampleRate());
    // Without a classifier the loop still runs, only without sound tagging.
    if (!analyzer_.tagger) captureLog().error("sound classifier unavailable; sound checks are off");

    // The timer holds the engine weakly: once its last owner lets go, ticks do nothing.
    std::weak_ptr<AnalysisEngine> weak = weak_from_this();
    timer_ = DispatchTimer::start(queue_, Analyzer::tickSeconds, Analyzer::tickSeconds, tickLeeway, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void AnalysisEngine::stopNow() {
    if (timer_) timer_->cancel();
    timer_.reset();
    if (stream_) stream_->stop();
    stream_.reset();
    farEnd_.reset();
}

// --- The tick ---

void AnalysisEngine::tick() {
    if (!stream_ || !stream_->ring()) return;
    // The analyser can drop its tagger while processing; comparing before and after logs that
    // once, at the tick it happens.
    const bool hadTagger = analyzer_.tagger != nullptr;
    if (farEnd_) analyzer_.farEndDB = farEndLevel();

    RingBuffer& ring = *stream_->ring();
    // The ring is drained even while paused, so paused audio is discarded rather than analysed
    // later; such ticks report the same meters again.
    const std::int64_t frames = ring.drain(scratch_);
    const bool newAudio = frames > 0 && !paused_;
    if (newAudio) {
        analyzer_.process(scratch_, ring.channelCount());
        if (recorded_ || !writers_.empty()) feedTakes(ring.channelCount());
    }
    if (hadTagger && !analyzer_.tagger) {
        captureLog().error("sound classifier stopped answering; sound checks are off");
    }

    Meters meters = analyzer_.snapshot();
    const double now = queue_->clock()->now() - started_;
    Verdict verdict = diagnoser_.update(meters, context_, now);
    if (onResult_) {
        // holding and judged are read here on the analysis queue, so the main thread gets values
        // that match this tick's verdict.
        post([onResult = onResult_, meters = std::move(meters), verdict = std::move(verdict),
              holding = diagnoser_.holding(), judged = diagnoser_.judged(),
              newAudio] { onResult(meters, verdict, holding, judged, newAudio); });
    }
}

float AnalysisEngine::farEndLevel() {
    farEnd_->ring().drain(farScratch_);
    // Measures in 20 ms frames: at 48000 Hz that is 960 samples; the clamp keeps at least one
    // sample below 50 Hz.
    const double frame = std::floor(farEnd_->sampleRate() * 0.02);
    const int frameSize = static_cast<int>(std::clamp(frame, 1.0, double(std::numeric_limits<int>::max())));
    return FrameMeter::loudestDB(farScratch_, frameSize);
}

void AnalysisEngine::feedTakes(int channelCount) {
    // c keeps the stride positive with a zero channel count, and ch stays inside the frame if the
    // analysed channel is out of range.
    const int c = std::max(channelCount, 1);
    const int ch = std::clamp(analyzer_.analysedChannel(), 0, c - 1);
    const std::size_t count = scratch_.size();

    if (!writers_.empty()) {
        auto chunk = std::make_shared<std::vector<float>>();
        chunk->reserve(count / static_cast<std::size_t>(c) + 1);
        // Takes one channel of interleaved frames: with c = 2 and ch = 1, samples 1, 3, 5 and so
        // on.
        for (std::size_t i = static_cast<std::size_t>(ch); i < count; i += static_cast<std::size_t>(c)) {
            chunk->push_back(CheckRecording::limited(scratch_[i]));
        }
        if (!chunk->empty()) {
            // One chunk is shared by every writer; admission is decided here, the write or
            // overflow runs later on the writer's own queue.
            const auto n = static_cast<std::int64_t>(chunk->size());
            for (const auto& writer : writers_) {
                if (!writer) continue;
                switch (writer->admit(n)) {
                    case TakeWriter::Admission::dropped:
                        break;
                    case TakeWriter::Admission::ok:
                        writer->queue()->async([writer, chunk] { writer->writeQueued(*chunk); });
                        break;
                    case TakeWriter::Admission::overflow:
                        writer->queue()->async([writer] { writer->overflow(); });
                        break;
                }
            }
        }
    }

    if (recorded_) recorded_->append(scratch_, ch, c);
}

// --- The far end ---

void AnalysisEngine::setFarEnd(std::optional<std::string> outputUID, const std::vector<InputUser>& users,
                               std::int64_t processListChanges, FarEndHandler completion) {
    // Without an output, only a requested tap is dropped, so repeated drops queue nothing.
    if (!outputUID) {
        if (!requestedSource_) return;
        requestedSource_.reset();
        requestedProcessList_ = processListChanges;
        queue_->async([self = shared_from_this()] { self->dropFarEnd(); });
        return;
    }

    std::set<std::string> parts;
    for (const InputUser& user : users) {
        // Apps with a bundle ID count by family, others by pid; the set sorts and dedups, so the
        // same users in any order give the same source.
        parts.insert(user.bundleID ? InputUser::family(*user.bundleID) : std::to_string(user.pid));
    }
    std::vector<std::string> source(parts.begin(), parts.end());
    // The output UID goes last, so a new output also makes a new source.
    source.push_back(*outputUID);

    bool retap = false;
    // Same source and same process-list count: nothing to do. Same source after the process list
    // changed: retap, which keeps the current tap when it still covers the same processes.
    if (requestedSource_ && *requestedSource_ == source) {
        if (processListChanges == requestedProcessList_) return;
        retap = true;
    }
    requestedSource_ = source;
    requestedProcessList_ = processListChanges;
    queue_->async([self = shared_from_this(), retap, users, output = *outputUID, completion = std::move(completion)] {
        self->setFarEndNow(retap, users, output, completion);
    });
}

void AnalysisEngine::dropFarEnd() {
    farEnd_.reset();
    tapped_.clear();
    analyzer_.farEndDB.reset();
}

void AnalysisEngine::setFarEndNow(bool retap, const std::vector<InputUser>& users, const std::string& outputUID,
                                  const FarEndHandler& completion) {
    const std::vector<hal::ObjectID> processes = FarEndTap::processes(users);
    const std::set<hal::ObjectID> objects(processes.begin(), processes.end());
    if (retap && objects == tapped_) return;

    std::unique_ptr<FarEndTap> tap;
    std::string failure;
    if (processes.empty()) {
        // Nothing of the call application plays: tapping no process would only
        // capture silence, and a global tap would capture the user's other sounds.
        failure = "no process of the call application was found";
    } else {
        try {
            tap = std::make_unique<FarEndTap>(outputUID, processes);
        } catch (const AudioError& error) {
            failure = error.description();
        }
    }

    if (!tap) {
        captureLog().error("far end tap failed " + failure);
        // A failed retap keeps the tap already in place.
        if (retap) return;
        dropFarEnd();
    } else {
        // The new tap exists before the old one goes, so the far end is never unwatched.
        farEnd_ = std::move(tap);
        tapped_ = objects;
        captureLog().info("far end tap on output=" + outputUID + " processes=" + std::to_string(processes.size()));
        if (retap) return;
    }
    // Only a new request reaches here; the completion reports whether a tap now exists.
    if (completion) post([completion, tapped = farEnd_ != nullptr] { completion(tapped); });
}

} // namespace talvane
