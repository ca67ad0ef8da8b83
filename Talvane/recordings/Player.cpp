/*
 * Keeps one shared playback state and plays either a decoded file or an in-memory take through an
 * output made fresh for each play. Playback stores key, playing flag and position, and calls its
 * observers on each real change. The private play works out the start, tears down the previous
 * output, asks a Prepare callback for a rate and a pull function, and starts the new output. It
 * then sets the state and starts a timer that moves the position by the media clock. Completions
 * and ticks hold self_ only weakly, and a completion is ignored unless the run counter still
 * matches, so callbacks from an abandoned or destroyed player do nothing.
 */
#include "Talvane/recordings/Player.hpp"

#include "platform/audiofiles/AudioDecoder.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"
#include "platform/log/Logger.hpp"
#include "platform/soundserver/pulse/PulseAudioBackend.hpp"
#include "platform/soundserver/pulse/PulsePlaybackStream.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane {

void Playback::setKey(std::optional<std::string> key) {
    if (key == key_) return;
    key_ = std::move(key);
    changed();
}

void Playback::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    changed();
}

void Playback::setPosition(double position) {
    // NaN never equals itself, so setting NaN again still notifies observers each time.
    if (position == position_) return;
    position_ = position;
    changed();
}

// Tokens start at 1 and rise by one, and the token returned is the value before the increment.
int Playback::observe(std::function<void()> observer) {
    observers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

// An unknown or already removed token erases nothing.
void Playback::unobserve(int token) { observers_.erase(token); }

void Playback::changed() {
    // A copy, so an observer may add or remove observers.
    auto observers = observers_;
    // Because the loop walks the copy, an observer removed by an earlier one in the same round
    // still runs this round.
    for (auto& [token, observer] : observers) observer();
}

std::optional<std::vector<float>> Recording::buffer(double from) const {
    // The negated test also rejects a NaN rate, not only zero or negative ones.
    if (!(sampleRate > 0)) return std::nullopt;
    // For example, from 1.5 s at 8000 Hz gives frame 12000.
    const double frame = std::trunc(from * sampleRate);
    const std::size_t count = samples.size();
    std::size_t index = 0;
    if (std::isnan(frame)) return std::nullopt;
    // A negative frame stays at index 0. A frame at or past the end clamps to count before any
    // cast, so +infinity also ends up as count.
    if (frame > 0) index = frame >= static_cast<double>(count) ? count : static_cast<std::size_t>(frame);
    // This also covers an empty take and a start exactly at the end.
    if (index >= count) return std::nullopt;
    std::vector<float> out(count - index);
    // Dividing by 32767 maps 32767 to 1.0 and -32768 to slightly below -1.
    for (std::size_t i = index; i < count; ++i) out[i - index] = static_cast<float>(samples[i]) / 32767.0f;
    return out;
}

std::optional<std::string> Recording::write(const std::string& path) const {
    // An empty take still makes a file, one without audio.
    const std::vector<float> floats = buffer(0).value_or(std::vector<float>{});
    // The writer clips at full scale, so -32768 (just below -1) stays -32768.
    return AudioFileWriter::writeWhole(path, AudioFileWriter::Container::wav, sampleRate, floats);
}

namespace {

// Owns one playback stream per successful start, and keeps it until stop or destruction.
class PulseOutput final : public PlayerOutput {
public:
    // `keep` holds whatever owns the connection for as long as the output lives.
    explicit PulseOutput(hal::PulseConnection& connection, std::shared_ptr<void> keep = nullptr)
        : connection_(connection), keep_(std::move(keep)) {}

    std::string start(double sampleRate, Pull pull, std::function<void()> completion) override {
        // The negated range also rejects NaN. A rate that passes fits uint32_t, and a fractional
        // one is truncated, e.g. 44100.7 becomes 44100.
        if (!(sampleRate >= 1 && sampleRate <= 384000)) return "The sample rate cannot be played.";
        stream_ = std::make_unique<hal::PulsePlaybackStream>(connection_, static_cast<uint32_t>(sampleRate),
                                                             std::move(pull), std::move(completion));
        const int error = stream_->start();
        if (error == 0) return {};
        // A stream that failed to start is dropped, so a later stop finds nothing.
        stream_.reset();
        return hal::PulsePlaybackStream::describe(error);
    }

    // Destroying the stream is what stops it.
    void stop() override { stream_.reset(); }

private:
    hal::PulseConnection& connection_;
    std::shared_ptr<void> keep_;
    std::unique_ptr<hal::PulsePlaybackStream> stream_;
};

// Every start fails, so the player logs the message and stops.
class NoOutput final : public PlayerOutput {
public:
    std::string start(double, Pull, std::function<void()>) override { return "No sound server is connected."; }
    void stop() override {}
};

} // namespace

Player::Outputs Player::pulseOutputs(hal::PulseConnection& connection) {
    // Captures the connection by reference with no keep, so the connection must outlive these
    // Outputs and every output they make.
    return [&connection] { return std::make_unique<PulseOutput>(connection); };
}

Player::Outputs Player::defaultOutputs() {
    return []() -> std::unique_ptr<PlayerOutput> {
        // The backend is looked up on every call, and it is passed as keep so its connection lives
        // as long as the output.
        if (auto backend = std::dynamic_pointer_cast<hal::PulseAudioBackend>(hal::hardware()))
            return std::make_unique<PulseOutput>(backend->connection(), backend);
        return std::make_unique<NoOutput>();
    };
}

Player::Player(std::shared_ptr<DispatchQueue> main, std::shared_ptr<Clock> mediaClock, Outputs outputs)
    : main_(std::move(main)),
      clock_(std::move(mediaClock)),
      outputs_(std::move(outputs)),
      self_(std::make_shared<Player*>(this)) {}

Player::~Player() {
    // Resetting self_ first expires every weak copy, so queued completions and ticks find no
    // player.
    self_.reset();
    teardown();
}

void Player::teardown() {
    // Bumping the run makes any completion already queued for the current output a no-op.
    ++run_;
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    if (output_) {
        output_->stop();
        output_.reset();
    }
}

void Player::stop() {
    // Only a playing state is stopped. Key and position stay, and onChange fires only when
    // something was playing.
    if (!state_->playing()) return;
    teardown();
    state_->setPlaying(false);
    onChange();
}

bool Player::playFile(const std::string& path, double from, bool resume) {
    auto opened = AudioDecoder::open(path);
    if (!opened.decoder) return false;
    std::shared_ptr<AudioDecoder> decoder = std::move(opened.decoder);
    const double duration = static_cast<double>(decoder->frames()) / decoder->sampleRate();
    // The decoder is shared by the prepare and pull lambdas, so it outlives playFile.
    play(path, from, resume, duration, [decoder](double start) -> std::optional<Prepared> {
        const auto first = static_cast<std::int64_t>(start * decoder->sampleRate());
        // A start at or past the last frame, or a failed seek, leaves nothing to play, and play
        // then stops.
        if (first >= decoder->frames() || !decoder->seek(first)) return std::nullopt;
        // Read from disk as the output asks; a read error ends the audio there.
        return Prepared{decoder->sampleRate(), [decoder](float* out, std::size_t count) -> std::size_t {
                            // A read error yields 0 frames, which the output takes as the end.
                            return decoder->read(std::span(out, count)).value_or(0);
                        }};
    });
    return true;
}

void Player::play(const Recording& take, const std::string& key, double from, bool resume, double duration) {
    // Taking the take by reference works because play calls prepare before it returns; the pull
    // holds only its own copy of the samples.
    play(key, from, resume, duration, [&take](double start) -> std::optional<Prepared> {
        auto floats = take.buffer(start);
        if (!floats) return std::nullopt;
        // The buffer and cursor are shared pointers, so the copyable Pull can carry them into the
        // output.
        auto buffer = std::make_shared<std::vector<float>>(std::move(*floats));
        auto next = std::make_shared<std::size_t>(0);
        return Prepared{take.sampleRate, [buffer, next](float* out, std::size_t count) {
                            // For example, a 1000-float buffer with next at 900 and count 256
                            // gives n = 100; after that each call returns 0.
                            const std::size_t n = std::min(count, buffer->size() - *next);
                            std::copy_n(buffer->begin() + static_cast<std::ptrdiff_t>(*next), n, out);
                            *next += n;
                            return n;
                        }};
    });
}

void Player::play(const std::string& key, double from, bool resume, double duration, const Prepare& prepare) {
    double start = from;
    // When resuming, `from` is ignored: the same key continues at the stored position, and any
    // other key starts at 0.
    if (resume) start = state_->key() == key ? state_->position() : 0;
    // A start in the last tick, past the end or not a number begins again.
    if (!(start < duration - tick)) start = 0;
    // Tearing down before preparing stops the old output even when preparing fails.
    teardown();

    auto prepared = prepare(start);
    if (!prepared) {
        // The state may still say playing from the previous play, and stop clears that and reports
        // it.
        stop();
        return;
    }
    auto output = outputs_();
    // The run is taken after the teardown's own bump, so only this output's completion can match
    // it.
    const std::int64_t run = ++run_;
    std::weak_ptr<Player*> weak = self_;
    auto queue = main_;
    // The completion may run on any thread, so it only posts to the main queue. It carries a weak
    // handle, not the Player.
    auto completion = [weak, queue, run, duration] {
        queue->async([weak, run, duration] {
            auto self = weak.lock();
            if (!self) return;
            Player& player = **self;
            // A later play, stop or teardown has changed the run or cleared playing, so this end
            // belongs to an abandoned output.
            if (player.run_ != run || !player.state_->playing()) return;
            player.teardown();
            // Parking the position at the duration means a resumed play of the same key hits the
            // check above and starts at 0.
            player.state_->setPosition(duration);
            player.state_->setPlaying(false);
            player.onChange();
        });
    };
    // On failure the local output is dropped at the end of the scope.
    const std::string error = output->start(prepared->sampleRate, std::move(prepared->pull), std::move(completion));
    if (!error.empty()) {
        Logger("capture").error("replay: " + error);
        stop();
        return;
    }
    output_ = std::move(output);
    // Each setter notifies separately, so observers see the new key and position before playing
    // turns true.
    state_->setKey(key);
    state_->setPosition(start);
    state_->setPlaying(true);

    const double startedAt = clock_->now();
    auto clock = clock_;
    // The position comes from the clock, not from counting ticks, so late ticks do not drift it,
    // and it is capped at the duration.
    timer_ = DispatchTimer::start(main_, tick, tick, tick / 10, [weak, clock, duration, start, startedAt] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->state_->setPosition(std::min(start + (clock->now() - startedAt), duration));
    });
    onChange();
}

// For example, 96000 samples at 48000 Hz give 2 s.
double Recording::duration() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0; }

void Player::seek(const Recording& take, double to) {
    const double duration = take.duration();
    // NaN becomes 0, and anything else is clamped to [0, duration].
    const double p = std::isnan(to) ? 0 : std::clamp(to, 0.0, duration);
    // If this take is already playing, it restarts at p without resuming. Otherwise the key and
    // position are only stored, so the next resumed play starts there.
    if (state_->playing() && state_->key() == take.device.uid) {
        play(take, take.device.uid, p, false, duration);
        return;
    }
    stop();
    state_->setKey(take.device.uid);
    state_->setPosition(p);
}

} // namespace talvane
