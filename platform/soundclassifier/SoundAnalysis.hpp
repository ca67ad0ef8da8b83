#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Stream sound analysis: a stream analyzer made for an audio format runs
// classify-sound requests over the buffers it is given and hands each result to
// the request's observer, on the calling thread, before analyze() returns.
//
// This system ships no built-in sound classifier, so a request for it cannot
// be made unless a classifier model has been installed (tests do that).
namespace talvane::soundanalysis {

// A time as value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;

    double seconds() const { return timescale > 0 ? static_cast<double>(value) / timescale : 0.0; }
    bool operator==(const MediaTime&) const = default;
};

// 32-bit float samples, not interleaved.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    // Nothing for a rate that is not finite and positive or a channel count outside 1...8.
    static std::optional<AudioFormat> standard(double sampleRate, int channelCount);
    bool operator==(const AudioFormat&) const = default;
};

class PCMBuffer {
public:
    // Nothing when the capacity is 0.
    static std::unique_ptr<PCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    // Raising the length beyond the capacity stops at the capacity.
    void setFrameLength(std::uint32_t length) { length_ = length < capacity_ ? length : capacity_; }
    // Nothing for a channel the format does not have.
    float* floatChannelData(int channel);
    const float* floatChannelData(int channel) const;

private:
    PCMBuffer(const AudioFormat& format, std::uint32_t capacity);
    AudioFormat format_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::vector<std::vector<float>> channels_;
};

struct Classification {
    std::string identifier;
    double confidence = 0; // 0...1
};

class AnalysisResult {
public:
    virtual ~AnalysisResult() = default;
};

class ClassificationResult : public AnalysisResult {
public:
    ClassificationResult(MediaTime start, MediaTime duration, std::map<std::string, double> confidences)
        : start_(start), duration_(duration), confidences_(std::move(confidences)) {}

    MediaTime start() const { return start_; }
    MediaTime duration() const { return duration_; }
    // The classification of one label, nothing when the result does not hold it.
    std::optional<Classification> classification(const std::string& identifier) const;

private:
    MediaTime start_;
    MediaTime duration_;
    std::map<std::string, double> confidences_;
};

// What stands in for the platform's classifier: label confidences for one
// window of mono samples at the given rate.
class SoundClassifierModel {
public:
    virtual ~SoundClassifierModel() = default;
    virtual std::map<std::string, double> classify(const float* samples, std::size_t count, double sampleRate) = 0;
};

enum class KnownClassifier { version1 };

class ClassifySoundRequest {
public:
    // The request for the system's built-in classifier; nothing (and the reason
    // in *error) when the system has none.
    static std::shared_ptr<ClassifySoundRequest> make(KnownClassifier classifier, std::string* error = nullptr);

    MediaTime windowDuration{1, 1};
    double overlapFactor = 0.5; // 0 ≤ factor < 1

    // Installs (or, with nothing, removes) the model that answers for the
    // built-in classifier. Requests made before keep the model they were made with.
    static void installBuiltIn(std::shared_ptr<SoundClassifierModel> model);

    SoundClassifierModel& model() const { return *model_; }

private:
    explicit ClassifySoundRequest(std::shared_ptr<SoundClassifierModel> model) : model_(std::move(model)) {}
    std::shared_ptr<SoundClassifierModel> model_;
};

class ResultsObserving {
public:
    virtual ~ResultsObserving() = default;
    virtual void didProduce(const ClassifySoundRequest& request, const AnalysisResult& result) = 0;
};

class StreamAnalyzer {
public:
    explicit StreamAnalyzer(const AudioFormat& format);

    // Adds a request whose results go to the observer (held weakly: it must
    // outlive the analyzer). False, with the reason in *error, when the request's
    // window does not fit the format.
    bool add(std::shared_ptr<ClassifySoundRequest> request, ResultsObserving* observer, std::string* error = nullptr);

    // Analyzes the first channel of the buffer's frames as the stream's audio at
    // framePosition; every window it completes is classified and delivered now.
    void analyze(const PCMBuffer& buffer, std::int64_t framePosition);

private:
    struct Attached {
        std::shared_ptr<ClassifySoundRequest> request;
        ResultsObserving* observer;
        std::vector<float> window; // samples collected for the next window
        std::size_t filled = 0;
        std::size_t hop = 0;        // samples between window starts
        std::int64_t nextStart = 0; // stream position of the window being collected
    };
    AudioFormat format_;
    std::vector<Attached> requests_;
};

} // namespace talvane::soundanalysis
