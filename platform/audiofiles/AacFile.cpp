/*
 * Turns a recording into a mono AAC-LC file in an MPEG-4 container, and reads back how long such a
 * file lasts. settings() picks the output rate and bit rate from the source rate. encode() reads
 * the source one second at a time, resamples when the rates differ, queues samples in a FIFO,
 * hands the encoder whole frames and writes its packets through the muxer. Encoding owns every
 * FFmpeg object and the temporary file, so each early return cleans up; the temporary is synced
 * and renamed onto the destination only after every step succeeded.
 */
#include "platform/audiofiles/AacFile.hpp"

#include "platform/audiofiles/AudioFileReader.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>

#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvane {
namespace {

// The sampling rates AAC defines, highest first.
constexpr int aacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The buffer starts zeroed, so the returned text is empty rather than garbage if nothing is
// written.
std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg prints to stderr by default; its failures reach our callers as
// results, so only what it cannot survive is left for stderr.
void quietLibraries() {
    // call_once makes the level change happen once even when encodes and probes start on several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// "file:" keeps a path with a colon in it from being taken for another protocol.
std::string fileURL(const std::string& path) { return "file:" + path; }

// False when the open or the fsync fails; the descriptor is closed either way.
bool fsyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Example: "a/b.m4a" gives "a", "/b.m4a" gives "/", and a bare name gives ".", so the temporary
// lands in the destination's folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Everything one encoding holds, released in every outcome.
struct Encoding {
    AVCodecContext* codec = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t pts = 0;
    std::string temporary; // removed unless it was renamed into place

    // The FFmpeg free functions accept null handles, so a partly built Encoding tears down too;
    // the output I/O is closed before its format context is freed.
    ~Encoding() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    // Writes every packet the encoder has ready.
    // Not const: it changes the encoder and the output file through their handles.
    int drainPackets() { // NOLINT(readability-make-member-function-const)
        for (;;) {
            // EAGAIN means the encoder wants more input and EOF means it is fully flushed; both
            // end the drain without error.
            int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
            if (rc < 0) return rc;
            // Packets carry the codec's 1/rate time base and are rescaled to the stream's, which
            // the muxer may change when it writes the header.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) return rc;
        }
    }

    // Hands the queued samples to the encoder in whole frames; with `last`, what
    // is left goes as one short frame.
    int encodeQueued(bool last) {
        const int size = codec->frame_size > 0 ? codec->frame_size : 1024;
        // Example: with 1024-sample frames and 2500 queued, two full frames go; the 452 left wait
        // for more input unless last is set, when they go as one short frame.
        while (av_audio_fifo_size(fifo) >= size || (last && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(fifo));
            // av_frame_get_buffer needs a frame without buffers, so the previous one is released
            // first.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            int rc = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            if (rc < 0) return rc;
            if ((rc = av_frame_get_buffer(frame, 0)) < 0) return rc;
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) != n) return AVERROR(EIO);
            // pts counts samples at the encoder rate, matching its 1/rate time base, so each frame
            // starts where the last ended.
            frame->pts = pts;
            pts += n;
            if ((rc = avcodec_send_frame(codec, frame)) < 0) return rc;
            if ((rc = drainPackets()) < 0) return rc;
        }
        return 0;
    }

    int queue(const float* samples, int n) {
        if (n <= 0) return 0;
        // Mono means a single plane; the FIFO only reads from it.
        void* planes[] = {const_cast<float*>(samples)};
        return av_audio_fifo_write(fifo, planes, n) == n ? 0 : AVERROR(ENOMEM);
    }

    // Resamples (or passes on) one block; null input flushes the resampler.
    int take(const float* samples, int n, std::vector<float>& scratch) {
        // Without a resampler the rates already match and the block goes straight to the FIFO.
        if (!resampler) return queue(samples, n);
        // The bound covers n more inputs plus what the resampler still holds; scratch is sized a
        // little beyond it.
        const int room = swr_get_out_samples(resampler, n);
        if (room < 0) return room;
        scratch.resize(static_cast<std::size_t>(room) + 16);
        std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(scratch.data())};
        const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(samples)};
        const int made =
            swr_convert(resampler, out, static_cast<int>(scratch.size()), samples ? in : nullptr, samples ? n : 0);
        if (made < 0) return made;
        return queue(scratch.data(), made);
    }
};

} // namespace

AacFile::Settings AacFile::settings(double inputRate) {
    // Rates above 48 kHz and non-finite rates are capped at 48 kHz before choosing.
    const double capped = std::isfinite(inputRate) ? std::min(inputRate, 48000.0) : 48000.0;
    int rate = aacRates[std::size(aacRates) - 1];
    // The first AAC rate not above the cap wins. Example: 44100 picks 44100, 50000 is capped and
    // picks 48000, 30000 picks 24000, and anything below 7350 keeps the lowest.
    for (int r : aacRates) {
        if (r <= capped) {
            rate = r;
            break;
        }
    }
    // Example: 44100 gets 64000 bit/s, 22050 gets 32000, 11025 gets 16000.
    const int bitRate = rate >= 32000 ? 64000 : rate >= 16000 ? 32000 : 16000;
    return {rate, bitRate};
}

AacFile::Encoded AacFile::encode(const std::string& source, const std::string& destination) {
    quietLibraries();
    auto opened = AudioFileReader::open(source);
    if (!opened.reader) return {std::nullopt, opened.error};
    AudioFileReader& reader = *opened.reader;
    const Settings target = settings(reader.sampleRate());

    Encoding e;
    auto fail = [](const std::string& what, int code) { return Encoded{std::nullopt, what + ": " + describe(code)}; };

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) return {std::nullopt, "No AAC encoder is available."};
    e.codec = avcodec_alloc_context3(aac);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    // 4096 is only the starting capacity; writes grow the FIFO as needed.
    e.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4096);
    if (!e.codec || !e.frame || !e.packet || !e.fifo) return {std::nullopt, "Out of memory."};
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->sample_rate = target.sampleRate;
    e.codec->bit_rate = target.bitRate;
    e.codec->profile = FF_PROFILE_AAC_LOW;
    e.codec->time_base = AVRational{1, target.sampleRate};
    av_channel_layout_default(&e.codec->ch_layout, 1);

    // The ipod muxer writes an MPEG-4 audio file.
    int rc = avformat_alloc_output_context2(&e.format, nullptr, "ipod", nullptr);
    if (rc < 0 || !e.format) return fail("The audio file could not be made", rc);
    // The flag must be set before avcodec_open2 so the encoder puts its setup into extradata for
    // the container header.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(e.codec, aac, nullptr)) < 0) return fail("The AAC encoder could not start", rc);
    e.stream = avformat_new_stream(e.format, nullptr);
    if (!e.stream) return {std::nullopt, "Out of memory."};
    e.stream->time_base = e.codec->time_base;
    // Copies the opened encoder's parameters, extradata included, to the stream; this has to
    // follow avcodec_open2.
    if ((rc = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0) {
        return fail("The audio file could not be made", rc);
    }

    // The reader gives interleaved float and the encoder takes planar float, which are the same
    // layout for one channel, so equal rates need no conversion.
    if (reader.sampleRate() != target.sampleRate) {
        AVChannelLayout mono{};
        av_channel_layout_default(&mono, 1);
        rc = swr_alloc_set_opts2(&e.resampler, &mono, AV_SAMPLE_FMT_FLTP, target.sampleRate, &mono, AV_SAMPLE_FMT_FLT,
                                 reader.sampleRate(), 0, nullptr);
        if (rc < 0 || (rc = swr_init(e.resampler)) < 0) return fail("The resampler could not start", rc);
    }

    // A new name beside the destination (created exclusively), so a crash or a
    // failure never leaves a half-written file under the real name.
    const auto slash = destination.rfind('/');
    const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
    // Example: "out/take.m4a" gives "out/.take.m4a.XXXXXX", a hidden name that mkostemp completes.
    std::string pattern = folderOf(destination) + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return {std::nullopt, std::strerror(errno)};
    ::close(fd);
    // mkostemp only reserves a unique name, and avio_open reopens it for writing; from here the
    // destructor removes the file on any failure.
    e.temporary = name.data();
    if ((rc = avio_open(&e.format->pb, fileURL(e.temporary).c_str(), AVIO_FLAG_WRITE)) < 0) {
        return fail("The audio file could not be created", rc);
    }
    if ((rc = avformat_write_header(e.format, nullptr)) < 0) return fail("The audio file could not be written", rc);

    // One second at a time keeps memory bounded whatever the length.
    std::vector<float> block(static_cast<std::size_t>(std::max(reader.sampleRate(), 1)));
    std::vector<float> scratch;
    // The block always holds at least one frame even when the reader reports a rate of zero, and a
    // read of zero frames ends the loop.
    for (;;) {
        const auto got = reader.read(block);
        if (!got) return {std::nullopt, "The recording could not be read."};
        if (*got == 0) break;
        if ((rc = e.take(block.data(), static_cast<int>(*got), scratch)) < 0 || (rc = e.encodeQueued(false)) < 0) {
            return fail("The audio could not be encoded", rc);
        }
    }
    // The end: the resampler's tail, the short last frame, then the encoder's delay.
    if (e.resampler && (rc = e.take(nullptr, 0, scratch)) < 0) return fail("The audio could not be encoded", rc);
    if ((rc = e.encodeQueued(true)) < 0) return fail("The audio could not be encoded", rc);
    // A null frame puts the encoder into draining mode, and the drain collects its delayed packets
    // until EOF.
    if ((rc = avcodec_send_frame(e.codec, nullptr)) < 0 || (rc = e.drainPackets()) < 0) {
        return fail("The audio could not be encoded", rc);
    }
    if ((rc = av_write_trailer(e.format)) < 0) return fail("The audio file could not be completed", rc);
    // Closing is checked before the sync, so a failed final write is reported instead of lost.
    if ((rc = avio_closep(&e.format->pb)) < 0) return fail("The audio file could not be completed", rc);
    // The data reaches disk before the rename, so the destination name never points at content
    // still in flight.
    if (!fsyncPath(e.temporary, O_RDONLY)) return {std::nullopt, std::strerror(errno)};
    if (::rename(e.temporary.c_str(), destination.c_str()) != 0) return {std::nullopt, std::strerror(errno)};
    // Clearing the name keeps the destructor from unlinking the file now at the destination.
    e.temporary.clear();
    // Syncing the folder makes the rename durable; its result is ignored because the file is
    // already in place.
    fsyncPath(folderOf(destination), O_RDONLY | O_DIRECTORY);

    // The duration comes from the frames read at the source rate, not from the encoded file.
    return {static_cast<double>(reader.frames()) / reader.sampleRate(), {}};
}

std::optional<double> AacFile::seconds(const std::string& path) {
    quietLibraries();
    struct stat st {};
    // Only a regular file: opening a FIFO would wait for a writer forever.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    AVFormatContext* format = nullptr;
    // Only the MPEG-4 family counts: a PCM file under the twin's name is no seal.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    // Forcing the mp4 demuxer makes any file that is not MPEG-4 fail to open and give none.
    if (!mp4 || avformat_open_input(&format, fileURL(path).c_str(), mp4, nullptr) < 0) return std::nullopt;
    std::optional<double> answer;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // None when stream info cannot be found or the file holds no audio stream.
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* s = format->streams[index];
            // Prefers the stream's own duration, then the container's in AV_TIME_BASE units, and
            // gives 0 when neither is known.
            if (s->duration != AV_NOPTS_VALUE) {
                answer = static_cast<double>(s->duration) * av_q2d(s->time_base);
            } else if (format->duration != AV_NOPTS_VALUE) {
                answer = static_cast<double>(format->duration) / AV_TIME_BASE;
            } else {
                answer = 0.0;
            }
        }
    }
    // Every path past a successful open closes and frees the context here.
    avformat_close_input(&format);
    return answer;
}

} // namespace talvane
