#pragma once

#include "core/measurement/SoundTagging.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace talvane {

namespace soundanalysis {
class StreamAnalyzer;
class PCMBuffer;
} // namespace soundanalysis

// Tags background sounds with the system's built-in sound classifier, in
// one-second windows without overlap. Everything is computed on the machine.
class SoundClassifier final : public SoundTagging {
public:
    static constexpr double windowSeconds = 1;

    // Nothing when the system's classifier, the audio format or the buffer cannot
    // be made; the analyser then runs without sound tags.
    static std::unique_ptr<SoundClassifier> make(double sampleRate);
    ~SoundClassifier() override;

    // Returns the windows finished by these samples, in the order delivered; a
    // block shorter than the rest of the current second is kept for the next call.
    std::vector<SoundWindow> feed(std::span<const float> samples) override;

    // Frames handed to the classifier so far.
    std::int64_t position() const { return position_; }

    class Observer;

private:
    SoundClassifier() = default;
    std::unique_ptr<soundanalysis::StreamAnalyzer> analyzer_;
    std::unique_ptr<soundanalysis::PCMBuffer> buffer_;
    std::unique_ptr<Observer> observer_;
    std::int64_t position_ = 0;
};

} // namespace talvane
