#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

struct sf_private_tag;

namespace talvane {

// A 16-bit little-endian mono PCM file being written: ".caf" for recordings,
// ".wav" for an exported take. Floats from -1 to 1 go in; values beyond full
// scale are clipped, never wrapped. The header is brought up to date after every
// write, so a process killed while recording leaves a file that reads back with
// everything written before the kill.
class AudioFileWriter {
public:
    enum class Container { caf, wav };

    struct Opened {
        std::unique_ptr<AudioFileWriter> writer; // absent on failure
        std::string error;                       // why it failed
    };

    // Creates a new file; an existing file at `path` is never truncated (the
    // creation fails instead). A rate that is not a positive finite number fails.
    static Opened create(const std::string& path, Container container, double sampleRate);

    // Writes a whole file at once (an exported take): the samples go into a new
    // file beside `path`, which is completed, flushed to disk and then renamed
    // to `path`, so a reader never finds half a file there. The error's
    // description on failure; nothing is left behind then.
    static std::optional<std::string> writeWhole(const std::string& path, Container container, double sampleRate,
                                                 std::span<const float> samples);

    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The error's description when not every sample was written.
    std::optional<std::string> write(std::span<const float> samples);
    // Closes the file; the error's description when the close failed. Later
    // writes fail.
    std::optional<std::string> close();

    int sampleRate() const { return sampleRate_; }

private:
    AudioFileWriter(sf_private_tag* file, int fd, int sampleRate) : file_(file), fd_(fd), sampleRate_(sampleRate) {}

    sf_private_tag* file_;
    int fd_;
    int sampleRate_;
};

} // namespace talvane
