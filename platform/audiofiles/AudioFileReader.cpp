/*
 * Reads PCM files through libsndfile as mono floats, keeping only the first channel. open() checks
 * the file through its own descriptor before handing that descriptor to libsndfile. cafDataFrames
 * walks a CAF file's chunks directly, without libsndfile, to count the frames the data really
 * holds.
 */
#include "platform/audiofiles/AudioFileReader.hpp"

#include <sndfile.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {

AudioFileReader::Opened AudioFileReader::open(const std::string& path) {
    // O_NONBLOCK makes opening a FIFO with no writer return at once instead of waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {nullptr, "The file could not be opened."};
    struct stat st {};
    // A FIFO or a device would block or never end: only regular files are audio here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {nullptr, "The file is not an audio file."};
    }
    SF_INFO info{};
    // SF_TRUE gives the descriptor to libsndfile, so sf_close in the destructor also closes it.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) return {nullptr, "The file is not an audio file."};
    // Rejects headers with no usable rate or channel count, or a negative length.
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        sf_close(file);
        return {nullptr, "The file is not an audio file."};
    }
    return {std::unique_ptr<AudioFileReader>(new AudioFileReader(file, info.samplerate, info.channels, info.frames)),
            {}};
}

AudioFileReader::~AudioFileReader() {
    if (file_) sf_close(file_);
}

// A short read counts as the end unless sf_error reports a fault. With 3 channels and 100 frames
// wanted, 300 floats are read and out[i] takes interleaved_[3i].
std::optional<std::size_t> AudioFileReader::read(std::span<float> out) {
    if (out.empty()) return 0;
    const auto want = static_cast<sf_count_t>(out.size());
    sf_count_t got = 0;
    if (channels_ == 1) {
        got = sf_readf_float(file_, out.data(), want);
    } else {
        interleaved_.resize(out.size() * static_cast<std::size_t>(channels_));
        got = sf_readf_float(file_, interleaved_.data(), want);
        for (sf_count_t i = 0; i < got; ++i) {
            out[static_cast<std::size_t>(i)] = interleaved_[static_cast<std::size_t>(i * channels_)];
        }
    }
    if (got < 0 || (got < want && sf_error(file_) != SF_ERR_NO_ERROR)) return std::nullopt;
    return static_cast<std::size_t>(got);
}

// Succeeds only when libsndfile lands exactly on the frame asked for.
bool AudioFileReader::seek(std::int64_t frame) {
    if (frame < 0 || frame > frames_) return false;
    return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) == static_cast<sf_count_t>(frame);
}

// The "e" in the mode is glibc's close-on-exec flag. The result stays absent unless a "desc" chunk
// giving a fixed frame size comes before the "data" chunk.
std::optional<std::int64_t> AudioFileReader::cafDataFrames(const std::string& path) {
    // The CAF layout: an 8-byte file header, then chunks of a 4-byte type and a
    // big-endian 64-bit size. The "data" chunk starts with a 4-byte edit count.
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return std::nullopt;
    std::optional<std::int64_t> frames;
    std::array<unsigned char, 8> head{};
    std::int64_t bytesPerFrame = 0;
    if (std::fread(head.data(), 1, 8, f) == 8 && std::string(head.begin(), head.begin() + 4) == "caff") {
        struct stat st {};
        // When fstat fails, size is -1 and the chunk walk never starts.
        const std::int64_t size = ::fstat(fileno(f), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
        std::int64_t pos = 8;
        std::array<unsigned char, 12> chunk{};
        while (size > 0 && pos + 12 <= size && std::fseek(f, static_cast<long>(pos), SEEK_SET) == 0 &&
               std::fread(chunk.data(), 1, 12, f) == 12) {
            const std::string type(chunk.begin(), chunk.begin() + 4);
            std::uint64_t raw = 0;
            // The chunk size is assembled big-endian, one byte at a time.
            for (int i = 4; i < 12; ++i) raw = (raw << 8) | chunk[static_cast<std::size_t>(i)];
            const auto length = static_cast<std::int64_t>(raw);
            if (type == "desc") {
                // Format description: bytes per packet and frames per packet at 16 and 20.
                std::array<unsigned char, 32> desc{};
                if (std::fread(desc.data(), 1, desc.size(), f) != desc.size()) break;
                auto be32 = [&](std::size_t at) {
                    return (std::uint32_t(desc[at]) << 24) | (std::uint32_t(desc[at + 1]) << 16) |
                           (std::uint32_t(desc[at + 2]) << 8) | std::uint32_t(desc[at + 3]);
                };
                const std::uint32_t bytesPerPacket = be32(16), framesPerPacket = be32(20);
                // Only formats with one frame per packet give a frame size, for example 2 bytes
                // for 16-bit mono.
                if (framesPerPacket == 1 && bytesPerPacket > 0) bytesPerFrame = bytesPerPacket;
            }
            if (type == "data") {
                // The chunk's own size field is ignored here. For example, a data header at 4000
                // in a 104016-byte file with 2-byte frames gives (104016 − 4016) / 2 = 50000
                // frames.
                if (bytesPerFrame > 0) frames = (size - (pos + 12 + 4)) / bytesPerFrame;
                break;
            }
            // A size that turned negative as a signed value, or that exceeds the file, ends the
            // walk.
            if (length < 0 || length > size) break;
            pos += 12 + length;
        }
    }
    std::fclose(f);
    return frames;
}

} // namespace talvane
