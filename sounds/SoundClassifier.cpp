/*
 * Turns a stream of mono float samples into one-second windows of label confidences, using the
 * platform's sound analyzer. make checks the rate and builds a one-channel format, a buffer of one
 * second of frames, and a classification request with one-second windows and no overlap, then
 * registers the Observer with a stream analyzer. feed copies samples into that buffer and, each
 * time it fills, analyzes it at the running frame position. It then moves whatever the Observer
 * collected into its own result. The buffer and position_ carry a partly filled second from one
 * feed call to the next.
 */
#include "sounds/SoundClassifier.hpp"

#include "platform/soundclassifier/SoundAnalysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace talvane {

namespace sa = soundanalysis;

// Collects the analyzer's results as windows of the kinds' labels. The analyzer
// delivers on the calling thread, so the list is only touched on the analysis queue.
class SoundClassifier::Observer final : public sa::ResultsObserving {
public:
    std::vector<SoundWindow> windows;

    void didProduce(const sa::ClassifySoundRequest&, const sa::AnalysisResult& result) override {
        // Other result kinds pass through without adding a window.
        const auto* classification = dynamic_cast<const sa::ClassificationResult*>(&result);
        if (!classification) return;
        std::map<std::string, float> confidences;
        for (const std::string& label : SoundWindow::labels()) {
            auto c = classification->classification(label);
            // A label the classifier does not report is left out of the window rather than stored
            // as zero.
            if (!c) continue;
            const auto confidence = static_cast<float>(c->confidence);
            // Confidences below keptConfidence are dropped, so a window may carry an empty map; a
            // window is still appended for every classification result.
            if (confidence >= SoundWindow::keptConfidence) confidences[label] = confidence;
        }
        windows.emplace_back(std::move(confidences));
    }
};

std::unique_ptr<SoundClassifier> SoundClassifier::make(double sampleRate) {
    // One second of frames; the rate must be a usable whole number of frames.
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > std::numeric_limits<std::int32_t>::max())
        return nullptr;
    // Rounded to the nearest frame, so a rate of 44100.4 gives 44100 frames; the range check above
    // keeps the cast inside uint32.
    const auto frames = static_cast<std::uint32_t>(std::round(sampleRate));

    auto format = sa::AudioFormat::standard(sampleRate, 1);
    if (!format) return nullptr;
    auto buffer = sa::PCMBuffer::make(*format, frames);
    if (!buffer) return nullptr;
    auto request = sa::ClassifySoundRequest::make(sa::KnownClassifier::version1);
    if (!request) return nullptr;
    // The duration is windowSeconds × rate ticks on a timescale of rate ticks per second, both
    // from the truncated rate; at 48000 this is 48000/48000, one second.
    request->windowDuration = sa::MediaTime{static_cast<std::int64_t>(windowSeconds * std::trunc(sampleRate)),
                                            static_cast<std::int32_t>(std::trunc(sampleRate))};
    request->overlapFactor = 0;

    std::unique_ptr<SoundClassifier> classifier(new SoundClassifier());
    classifier->observer_ = std::make_unique<Observer>();
    classifier->analyzer_ = std::make_unique<sa::StreamAnalyzer>(*format);
    // On failure the partly built classifier is destroyed here and the caller gets null.
    if (!classifier->analyzer_->add(std::move(request), classifier->observer_.get())) return nullptr;
    // The buffer starts empty so the first feed fills it from frame zero.
    buffer->setFrameLength(0);
    classifier->buffer_ = std::move(buffer);
    return classifier;
}

SoundClassifier::~SoundClassifier() = default;

std::vector<SoundWindow> SoundClassifier::feed(std::span<const float> samples) {
    std::vector<SoundWindow> result;
    float* data = buffer_->floatChannelData(0);
    if (!data || samples.data() == nullptr || samples.empty()) return result;
    std::size_t used = 0;
    while (used < samples.size()) {
        const std::uint32_t length = buffer_->frameLength();
        // Takes the lesser of the room left and the samples left: with capacity 48000, 47000
        // frames held and 5000 samples given, 1000 finish this second and the loop puts the other
        // 4000 into the emptied buffer.
        const std::size_t take = std::min<std::size_t>(buffer_->frameCapacity() - length, samples.size() - used);
        std::copy_n(samples.data() + used, take, data + length);
        buffer_->setFrameLength(length + static_cast<std::uint32_t>(take));
        used += take;
        if (buffer_->frameLength() == buffer_->frameCapacity()) {
            // position_ is the frame index of the buffer's first frame; it advances by a whole
            // second only after the analysis.
            analyzer_->analyze(*buffer_, position_);
            position_ += buffer_->frameLength();
            buffer_->setFrameLength(0);
            auto& delivered = observer_->windows;
            result.insert(result.end(), std::make_move_iterator(delivered.begin()),
                          std::make_move_iterator(delivered.end()));
            // Cleared so a window is returned by exactly one feed call.
            delivered.clear();
        }
    }
    return result;
}

} // namespace talvane
