/*
 * Writes 16-bit mono PCM through libsndfile on a descriptor the writer keeps. create() claims the
 * name exclusively, and close() must run sf_close before closing that descriptor. writeWhole()
 * chains a unique hidden temporary name, create, write, close, fsync and rename, removing the
 * temporary file on any failure.
 */
#include "platform/audiofiles/AudioFileWriter.hpp"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace talvane {

AudioFileWriter::Opened AudioFileWriter::create(const std::string& path, Container container, double sampleRate) {
    // For example, 44100.4 passes this check and rounds to 44100.
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > double(std::numeric_limits<int>::max())) {
        return {nullptr, "The sample rate is not usable."};
    }
    const int rate = static_cast<int>(std::lround(sampleRate));

    // O_EXCL: a name that is already taken is an error, never a truncated file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return {nullptr, std::strerror(errno)};

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = (container == Container::caf ? SF_FORMAT_CAF : SF_FORMAT_WAV) | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    // SF_FALSE leaves the descriptor with the writer, and close() closes it after sf_close.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        // With a null handle, sf_strerror reports why the last open failed.
        std::string error = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(path.c_str());
        return {nullptr, error};
    }
    // Clipping and header updates are set after a successful open, before any samples are written.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return {std::unique_ptr<AudioFileWriter>(new AudioFileWriter(file, fd, rate)), {}};
}

std::optional<std::string> AudioFileWriter::writeWhole(const std::string& path, Container container, double sampleRate,
                                                       std::span<const float> samples) {
    const auto slash = path.find_last_of('/');
    // For example, "take.wav" gives ".", "/take.wav" gives "/" and "a/b/take.wav" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name of our own beside the destination; libsndfile then creates it anew.
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemp only reserves a free name; the file is closed and removed so that create's O_EXCL
    // can make it.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    const std::string temporary = buffer.data();
    ::unlink(temporary.c_str());

    auto made = create(temporary, container, sampleRate);
    if (!made.writer) return made.error;
    auto error = made.writer->write(samples);
    if (!error) error = made.writer->close();
    if (!error) {
        // The writer's descriptor is already closed, so a new one is opened just to fsync the
        // finished file.
        const int file = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0 || ::fsync(file) != 0) error = std::strerror(errno);
        if (file >= 0) ::close(file);
    }
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
    if (error) ::unlink(temporary.c_str());
    return error;
}

// Any close error is lost here; callers wanting it call close() first.
AudioFileWriter::~AudioFileWriter() { close(); }

std::optional<std::string> AudioFileWriter::write(std::span<const float> samples) {
    if (!file_) return std::string("The file is closed.");
    if (samples.empty()) return std::nullopt;
    const auto n = static_cast<sf_count_t>(samples.size());
    // errno is cleared so a stale value is never reported as this write's reason.
    errno = 0;
    if (sf_writef_float(file_, samples.data(), n) != n) {
        // libsndfile's own text is vague about I/O; the system's reason says more.
        const int code = errno;
        return code ? std::string(std::strerror(code)) : std::string(sf_strerror(file_));
    }
    return std::nullopt;
}

// A second call returns nothing. A failed sf_close is reported ahead of a failed close of the
// descriptor.
std::optional<std::string> AudioFileWriter::close() {
    if (!file_) return std::nullopt;
    std::optional<std::string> error;
    if (sf_close(file_) != 0) error = "The file could not be completed.";
    file_ = nullptr;
    if (::close(fd_) != 0 && !error) error = std::strerror(errno);
    fd_ = -1;
    return error;
}

} // namespace talvane
