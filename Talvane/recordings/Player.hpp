#pragma once

#include "core/checks/CheckOutcome.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/history/TakeOverview.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvane {

namespace hal {
class PulseConnection;
}

// What plays or was last played, and where: the state the take players watch.
// Assigning a field the value it already has tells nobody.
class Playback {
public:
    const std::optional<std::string>& key() const { return key_; }
    bool playing() const { return playing_; }
    double position() const { return position_; }

    void setKey(std::optional<std::string> key);
    void setPlaying(bool playing);
    void setPosition(double position);

    // Observers run on the main thread after every change.
    int observe(std::function<void()> observer);
    void unobserve(int token);

private:
    void changed();

    std::optional<std::string> key_;
    bool playing_ = false;
    double position_ = 0;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

// A check take held in memory: 16-bit mono samples of the analysed channel,
// oldest first, their rate, the device that recorded them (its uid is the
// take's key), the finished check it belongs to and its overview strip.
struct Recording {
    std::vector<std::int16_t> samples;
    double sampleRate = 0;
    DeviceFacts device;
    std::optional<CheckOutcome> outcome;
    TakeOverview overview;

    Recording() = default;
    Recording(std::vector<std::int16_t> samples, double sampleRate, DeviceFacts device,
              std::optional<CheckOutcome> outcome = std::nullopt, TakeOverview overview = {})
        : samples(std::move(samples)),
          sampleRate(sampleRate),
          device(std::move(device)),
          outcome(std::move(outcome)),
          overview(std::move(overview)) {}

    // Its length in seconds; 0 without a usable rate.
    double duration() const;

    // The take from `from` seconds to its end as floats (a sample over 32767);
    // absent when nothing is left from there.
    std::optional<std::vector<float>> buffer(double from) const;
    // Writes the whole take as a 16-bit mono WAV file; the error's description
    // on failure.
    std::optional<std::string> write(const std::string& path) const;

    bool operator==(const Recording&) const = default;
};

// Where a play's audio goes. `pull` runs on the output's own thread and fills
// frames (fewer than asked means the end); `completion` runs once on any
// thread after the output has played the last of it.
class PlayerOutput {
public:
    using Pull = std::function<std::size_t(float* out, std::size_t count)>;
    virtual ~PlayerOutput() = default;
    // Empty on success, else the error's description.
    virtual std::string start(double sampleRate, Pull pull, std::function<void()> completion) = 0;
    virtual void stop() = 0;
};

// Plays one thing at a time, a recording's file or a check take, and keeps
// `state` current. Every play gets a new output, dropped on the next play or
// stop; a run counter makes a completion from an abandoned output harmless.
// Everything runs on the main queue.
class Player {
public:
    using Outputs = std::function<std::unique_ptr<PlayerOutput>()>;

    static constexpr double tick = 0.05;

    Player(std::shared_ptr<DispatchQueue> main, std::shared_ptr<Clock> mediaClock, Outputs outputs);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Outputs on the default sound output of a sound server connection.
    static Outputs pulseOutputs(hal::PulseConnection& connection);
    // Outputs on the default output of the sound server the process has
    // installed, looked up at every play; without one, a play fails at once.
    static Outputs defaultOutputs();

    Playback& state() { return *state_; }
    const Playback& state() const { return *state_; }
    // The same state for holders that outlive a render (the live values the panel reads).
    const std::shared_ptr<Playback>& sharedState() const { return state_; }
    // Told after a play starts, after a stop of something playing and after
    // the natural end.
    std::function<void()> onChange = [] {};

    // False when the file cannot be opened for playing (then nothing changes).
    bool playFile(const std::string& path, double from, bool resume);
    void play(const Recording& take, const std::string& key, double from, bool resume, double duration);
    // Keeps the key and position.
    void stop();
    void seek(const Recording& take, double to);

private:
    // The audio of one play from its start position: its rate and how to pull
    // it; absent when nothing is left to play from there.
    struct Prepared {
        double sampleRate = 0;
        PlayerOutput::Pull pull;
    };
    using Prepare = std::function<std::optional<Prepared>(double start)>;
    void play(const std::string& key, double from, bool resume, double duration, const Prepare& prepare);
    void teardown();

    std::shared_ptr<DispatchQueue> main_;
    std::shared_ptr<Clock> clock_;
    Outputs outputs_;
    std::shared_ptr<Playback> state_ = std::make_shared<Playback>();
    std::unique_ptr<PlayerOutput> output_;
    std::unique_ptr<DispatchTimer> timer_;
    std::int64_t run_ = 0;
    std::shared_ptr<Player*> self_; // completions and ticks hold it weakly
};

} // namespace talvane
