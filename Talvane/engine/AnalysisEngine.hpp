#pragma once

#include "Talvane/recordings/CheckRecording.hpp"
#include "core/checks/InputUser.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Diagnoser.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Analyzer.hpp"
#include "core/measurement/Meters.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/soundserver/Codes.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvane {

class DeviceStream;
class FarEndTap;
class TakeWriter;

// Runs the measuring loop for one microphone: every 50 ms it drains what the
// capture stream delivered, measures it, judges the meters and hands the
// result to the main thread. It also feeds the running recordings and the
// check's own recording, and measures the call's far end through an optional
// process tap.
//
// Every call comes from the main thread and only queues its work on the one
// analysis queue that all engines share, so an old engine's stop always runs
// before the next engine's start. Results and completions reach the main
// thread by posting to the main queue.
class AnalysisEngine : public std::enable_shared_from_this<AnalysisEngine> {
public:
    // `newAudio`: the tick analysed samples that had come in since the last one
    // (a tick with nothing new, or while paused, reports the same meters again).
    using ResultHandler = std::function<void(const Meters& meters, const Verdict& verdict, const Verdict& holding,
                                             const std::set<Issue>& judged, bool newAudio)>;
    using FailureHandler = std::function<void(const std::string& reason)>;
    using RecordingHandler = std::function<void(std::vector<std::int16_t> samples, double sampleRate)>;
    using FarEndHandler = std::function<void(bool tapped)>;

    // The loop runs at the analyzer's tick; the timer may fire this much late.
    static constexpr double tickLeeway = 0.005;
    static constexpr double ringSeconds = 1.0;

    // Builds the engine for the context's device; starts nothing.
    static std::shared_ptr<AnalysisEngine> make(Context context, ResultHandler onResult, FailureHandler onFailure);
    ~AnalysisEngine();

    void start();
    void stop();
    void updateContext(Context context);
    // On: a new 120 s recording of the analysed channel (a running one is
    // discarded). Off: the recording's samples, oldest first, and the sample
    // rate go to the completion on the main thread, when one is given.
    void setRecording(bool on, RecordingHandler completion = {});
    void setWriters(std::vector<std::shared_ptr<TakeWriter>> writers);
    // Taps, keeps or drops the far end. Without an output UID the tap is dropped.
    // The completion gets, on the main thread, whether a new request ended with
    // a tap in place; keeping or dropping a tap calls nothing.
    void setFarEnd(std::optional<std::string> outputUID, const std::vector<InputUser>& users,
                   std::int64_t processListChanges, FarEndHandler completion = {});
    void setPaused(bool paused);
    void gainChanged();

    // Runs the callback on the main thread after every job queued on the
    // analysis queue before it has run.
    static void afterPending(std::function<void()> callback);

    // The analysis queue ("<bundle>.analysis"), made on first use.
    static std::shared_ptr<DispatchQueue> queue();
    // Tests: every engine made from now on uses this queue (and its clock).
    static void replaceQueueForTesting(std::shared_ptr<DispatchQueue> queue);

    // Analysis queue: one tick, as the timer runs it.
    void tick();

    double sampleRate() const { return analyzer_.sampleRate(); }
    // Analysis queue: the far end's level the analyser was last given.
    std::optional<float> farEndDB() const { return analyzer_.farEndDB; }

private:
    struct Private {};

public:
    AnalysisEngine(Private, Context context, ResultHandler onResult, FailureHandler onFailure);

private:
    void startNow();
    void stopNow();
    void fail(const std::string& reason);
    void feedTakes(int channelCount);
    float farEndLevel();
    void setFarEndNow(bool retap, const std::vector<InputUser>& users, const std::string& outputUID,
                      const FarEndHandler& completion);
    void dropFarEnd();
    void post(std::function<void()> job);

    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<DispatchQueue> main_;

    std::unique_ptr<DeviceStream> stream_;
    Analyzer analyzer_;
    Diagnoser diagnoser_;
    std::unique_ptr<DispatchTimer> timer_;
    std::vector<float> scratch_;
    Context context_;
    std::optional<CheckRecording> recorded_;
    std::vector<std::shared_ptr<TakeWriter>> writers_;
    bool paused_ = false;
    std::unique_ptr<FarEndTap> farEnd_;
    std::set<hal::ObjectID> tapped_;
    std::optional<std::vector<std::string>> requestedSource_; // main thread only
    std::int64_t requestedProcessList_ = 0;                   // main thread only
    std::vector<float> farScratch_;
    const double started_;
    ResultHandler onResult_;
    FailureHandler onFailure_;
    std::vector<float> chunk_; // the tick's mono samples for the writers
};

} // namespace talvane
