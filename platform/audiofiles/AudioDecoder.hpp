#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace talvane {

// A recording opened for playback, read as mono floats at the file's own rate:
// PCM files (".caf", ".wav") through libsndfile, sealed ".m4a" files through
// FFmpeg. Only regular files open, so a FIFO or a device never blocks the
// caller. Frames are read in pieces from disk; nothing loads a file whole.
class AudioDecoder {
public:
    struct Opened {
        std::unique_ptr<AudioDecoder> decoder; // absent on failure
        std::string error;
    };

    static Opened open(const std::string& path);

    virtual ~AudioDecoder() = default;
    AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The rate frames are read at, which is the file's.
    virtual double sampleRate() const = 0;
    // The file's length in frames.
    virtual std::int64_t frames() const = 0;
    // Moves the next read to `frame`; false when that is not in the file.
    virtual bool seek(std::int64_t frame) = 0;
    // Reads up to out.size() frames; 0 at the end, absent on a read error.
    virtual std::optional<std::size_t> read(std::span<float> out) = 0;
};

} // namespace talvane
