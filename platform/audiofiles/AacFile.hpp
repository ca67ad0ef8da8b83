#pragma once

#include <optional>
#include <string>

namespace talvane {

// AAC-LC, mono, in an MPEG-4 audio file (".m4a"): the sealed form of a recording.
struct AacFile {
    // The encoder's sample rate and bit rate for an input rate.
    struct Settings {
        int sampleRate = 0;
        int bitRate = 0;
        bool operator==(const Settings&) const = default;
    };

    // The rate is the input's, held to at most 48000 Hz and brought down to the
    // nearest rate AAC defines (the lowest one for anything below it); the bit
    // rate is 64000 from 32000 Hz up, 32000 from 16000 Hz up, else 16000.
    static Settings settings(double inputRate);

    struct Encoded {
        std::optional<double> seconds; // the source's length; absent on failure
        std::string error;             // why it failed
    };

    // Encodes the PCM audio file at `source` into `destination`. The file is
    // made under a temporary name in the destination's folder, completed,
    // flushed to disk and only then renamed, so `destination` either appears
    // whole or is left as it was. The answer's length is the source's frames
    // over its rate.
    static Encoded encode(const std::string& source, const std::string& destination);

    // The length in seconds of the audio in an MPEG-4 audio file; absent when
    // it is not one (or holds no audio stream).
    static std::optional<double> seconds(const std::string& path);
};

} // namespace talvane
