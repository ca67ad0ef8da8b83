/*
 * Runs sound classification over a stream. Each request added to an analyzer gathers first-channel
 * samples into a window of its own length, hands each full window to the request's model, reports
 * the confidences to its observer, then slides forward by its hop. Requests take their model from
 * one process-wide built-in slot guarded by a mutex, so installBuiltIn must come before make.
 * Buffers keep one vector per channel, sized at the capacity.
 */
#include "platform/soundclassifier/SoundAnalysis.hpp"

#include <algorithm>
#include <cmath>

namespace talvane::soundanalysis {

namespace {

std::mutex builtInLock;
// A function-local static, built on first use; builtInLock guards every read and write of it.
std::shared_ptr<SoundClassifierModel>& builtIn() {
    static std::shared_ptr<SoundClassifierModel> model;
    return model;
}

} // namespace

std::optional<AudioFormat> AudioFormat::standard(double sampleRate, int channelCount) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || channelCount < 1 || channelCount > 8) return std::nullopt;
    return AudioFormat{sampleRate, channelCount};
}

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t capacity)
    : format_(format),
      capacity_(capacity),
      channels_(static_cast<std::size_t>(format.channelCount), std::vector<float>(capacity, 0.0f)) {}

std::unique_ptr<PCMBuffer> PCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    // The channel count is checked again because a format need not come from standard().
    if (frameCapacity == 0 || format.channelCount < 1) return nullptr;
    return std::unique_ptr<PCMBuffer>(new PCMBuffer(format, frameCapacity));
}

float* PCMBuffer::floatChannelData(int channel) {
    if (channel < 0 || channel >= static_cast<int>(channels_.size())) return nullptr;
    return channels_[static_cast<std::size_t>(channel)].data();
}

const float* PCMBuffer::floatChannelData(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(channels_.size())) return nullptr;
    return channels_[static_cast<std::size_t>(channel)].data();
}

std::optional<Classification> ClassificationResult::classification(const std::string& identifier) const {
    auto it = confidences_.find(identifier);
    if (it == confidences_.end()) return std::nullopt;
    return Classification{it->first, it->second};
}

void ClassifySoundRequest::installBuiltIn(std::shared_ptr<SoundClassifierModel> model) {
    std::lock_guard<std::mutex> lock(builtInLock);
    builtIn() = std::move(model);
}

std::shared_ptr<ClassifySoundRequest> ClassifySoundRequest::make(KnownClassifier, std::string* error) {
    std::shared_ptr<SoundClassifierModel> model;
    {
        std::lock_guard<std::mutex> lock(builtInLock);
        // The model is copied under the lock and used outside it, so a later installBuiltIn leaves
        // this request's model as it is.
        model = builtIn();
    }
    if (!model) {
        if (error) *error = "this system has no built-in sound classifier";
        return nullptr;
    }
    return std::shared_ptr<ClassifySoundRequest>(new ClassifySoundRequest(std::move(model)));
}

StreamAnalyzer::StreamAnalyzer(const AudioFormat& format) : format_(format) {}

bool StreamAnalyzer::add(std::shared_ptr<ClassifySoundRequest> request, ResultsObserving* observer,
                         std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!request || !observer) return fail("a request needs an observer");
    // The window length in frames: a 1-second window at 48000 Hz gives 48000. It must be at least
    // one frame and at most ten minutes.
    const double frames = request->windowDuration.seconds() * format_.sampleRate;
    // A window of more than ten minutes is no sound window; it would only hold memory.
    if (!std::isfinite(frames) || frames < 1 || frames > format_.sampleRate * 600)
        return fail("the window duration does not fit the stream");
    const double overlap = request->overlapFactor;
    if (!std::isfinite(overlap) || overlap < 0 || overlap >= 1) return fail("the overlap factor must be in 0..<1");
    Attached a{std::move(request), observer, {}, 0, 0, 0};
    const auto size = static_cast<std::size_t>(std::llround(frames));
    a.window.assign(size, 0.0f);
    // The hop is the part of the window not shared with the next one: 48000 frames at overlap 0.5
    // give 24000. A 1-frame window at overlap 0.9 rounds to 0 and is raised to 1, so the loop
    // always advances.
    a.hop = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(static_cast<double>(size) * (1 - overlap))));
    requests_.push_back(std::move(a));
    return true;
}

void StreamAnalyzer::analyze(const PCMBuffer& buffer, std::int64_t framePosition) {
    const float* samples = buffer.floatChannelData(0);
    const std::size_t count = buffer.frameLength();
    if (!samples || count == 0) return;
    for (Attached& a : requests_) {
        // A jump in the stream position starts the window afresh there.
        if (framePosition != a.nextStart + static_cast<std::int64_t>(a.filled)) {
            a.filled = 0;
            a.nextStart = framePosition;
        }
        std::size_t used = 0;
        while (used < count) {
            // Each pass fills as much of the window as the buffer has left; a partial fill leaves
            // the window to be completed by the next analyze call.
            const std::size_t take = std::min(count - used, a.window.size() - a.filled);
            std::copy_n(samples + used, take, a.window.begin() + static_cast<std::ptrdiff_t>(a.filled));
            a.filled += take;
            used += take;
            if (a.filled < a.window.size()) break;
            auto confidences = a.request->model().classify(a.window.data(), a.window.size(), format_.sampleRate);
            // The timescale is the sample rate clamped into int32, so start and duration read as
            // frames over rate seconds.
            const auto scale = static_cast<std::int32_t>(std::clamp(format_.sampleRate, 1.0, 2147483647.0));
            ClassificationResult result(MediaTime{a.nextStart, scale},
                                        MediaTime{static_cast<std::int64_t>(a.window.size()), scale},
                                        std::move(confidences));
            a.observer->didProduce(*a.request, result);
            // Keep the overlapping tail for the next window.
            const std::size_t keep = a.window.size() - std::min(a.hop, a.window.size());
            std::copy(a.window.end() - static_cast<std::ptrdiff_t>(keep), a.window.end(), a.window.begin());
            a.filled = keep;
            // The start moves by the frames dropped: a 48000-frame window with hop 24000 keeps
            // 24000, and the next window starts 24000 frames later.
            a.nextStart += static_cast<std::int64_t>(a.window.size() - keep);
        }
    }
}

} // namespace talvane::soundanalysis
