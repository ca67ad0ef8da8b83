#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

namespace talvane {

// A PCM audio file (".caf", ".wav" and the other formats libsndfile reads)
// opened for reading, as mono floats.
class AudioFileReader {
public:
    struct Opened {
        std::unique_ptr<AudioFileReader> reader; // absent on failure
        std::string error;
    };

    // Fails for anything that is not audio.
    static Opened open(const std::string& path);

    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // The length the header gives, in frames.
    std::int64_t frames() const { return frames_; }

    // Reads up to out.size() frames of the first channel; how many were read,
    // 0 at the end, absent on a read error.
    std::optional<std::size_t> read(std::span<float> out);

    // Moves the next read to `frame` (0 ... frames()); false when the file cannot.
    bool seek(std::int64_t frame);

    // For a CAF file: the frames its audio data really holds, counted from the
    // file's size. A writer killed between a write and its header update leaves
    // more than frames() says. Absent for other files or when it cannot be told.
    static std::optional<std::int64_t> cafDataFrames(const std::string& path);

private:
    AudioFileReader(sf_private_tag* file, int rate, int channels, std::int64_t frames)
        : file_(file), sampleRate_(rate), channels_(channels), frames_(frames) {}

    sf_private_tag* file_;
    int sampleRate_;
    int channels_;
    std::int64_t frames_;
    std::vector<float> interleaved_;
};

} // namespace talvane
