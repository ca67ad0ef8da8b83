/*
 * Picks a decoder by the path's extension, ignoring case: ".m4a" files go through FFmpeg in
 * AacDecoder, and every other path goes to libsndfile through AudioFileReader, wrapped in
 * PcmDecoder. Both give the same mono-float interface at the file's own rate. AacDecoder keeps
 * decoded, converted samples in pending_, with taken_ marking how far read() has copied them and
 * ended_ set once the decoder is drained. read() empties that buffer before calling decodeMore()
 * for more. The length of an ".m4a" file comes from AacFile::seconds, not from the decoder.
 */
#include "platform/audiofiles/AudioDecoder.hpp"

#include "platform/audiofiles/AacFile.hpp"
#include "platform/audiofiles/AudioFileReader.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>

#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <vector>

namespace talvane {
namespace {

// Forwards every call to the libsndfile reader it owns; the reader's integer rate is returned as a
// double.
class PcmDecoder final : public AudioDecoder {
public:
    explicit PcmDecoder(std::unique_ptr<AudioFileReader> reader) : reader_(std::move(reader)) {}
    double sampleRate() const override { return reader_->sampleRate(); }
    std::int64_t frames() const override { return reader_->frames(); }
    bool seek(std::int64_t frame) override { return reader_->seek(frame); }
    std::optional<std::size_t> read(std::span<float> out) override { return reader_->read(out); }

private:
    std::unique_ptr<AudioFileReader> reader_;
};

// Decodes the audio stream of an MPEG-4 file to mono floats at its own rate.
// A seek decodes again from the start and drops the frames before the target:
// AAC frames depend on their neighbours, and decoding a sealed recording runs
// far faster than it plays, so exactness costs little.
class AacDecoder final : public AudioDecoder {
public:
    ~AacDecoder() override {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        swr_free(&resampler_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    // Any failed step returns nullptr, which drops d; its destructor then frees whatever was
    // already allocated, since the FFmpeg free calls accept null pointers.
    static std::unique_ptr<AacDecoder> open(const std::string& path, double seconds) {
        auto d = std::unique_ptr<AacDecoder>(new AacDecoder);
        const AVInputFormat* mp4 = av_find_input_format("mp4");
        // The "file:" prefix makes FFmpeg read the path as a local file, even when it contains a
        // colon.
        if (!mp4 || avformat_open_input(&d->format_, ("file:" + path).c_str(), mp4, nullptr) < 0) return nullptr;
        if (avformat_find_stream_info(d->format_, nullptr) < 0) return nullptr;
        const AVCodec* codec = nullptr;
        d->stream_ = av_find_best_stream(d->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (d->stream_ < 0 || !codec) return nullptr;
        d->codec_ = avcodec_alloc_context3(codec);
        if (!d->codec_ || avcodec_parameters_to_context(d->codec_, d->format_->streams[d->stream_]->codecpar) < 0 ||
            avcodec_open2(d->codec_, codec, nullptr) < 0 || d->codec_->sample_rate <= 0)
            return nullptr;
        // The resampler runs at the same rate on both sides, so it only folds the decoder's
        // channel layout and sample format into mono floats.
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        if (swr_alloc_set_opts2(&d->resampler_, &mono, AV_SAMPLE_FMT_FLT, d->codec_->sample_rate, &d->codec_->ch_layout,
                                d->codec_->sample_fmt, d->codec_->sample_rate, 0, nullptr) < 0 ||
            swr_init(d->resampler_) < 0)
            return nullptr;
        d->packet_ = av_packet_alloc();
        d->frame_ = av_frame_alloc();
        if (!d->packet_ || !d->frame_) return nullptr;
        // For example, 2.5 seconds at 44100 Hz gives 110250 frames; a negative length clamps to 0.
        d->frames_ = std::max<std::int64_t>(0, std::llround(seconds * d->codec_->sample_rate));
        return d;
    }

    double sampleRate() const override { return codec_->sample_rate; }
    std::int64_t frames() const override { return frames_; }

    // Allows any frame from 0 to frames_, frames_ itself being the end. For example, a seek to
    // frame 10000 discards reads of 4096, 4096 and 1808 frames. A stream that ends early stops the
    // loop and still returns true.
    bool seek(std::int64_t frame) override {
        if (frame < 0 || frame > frames_) return false;
        if (avformat_seek_file(format_, stream_, INT64_MIN, 0, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(codec_);
        pending_.clear();
        taken_ = 0;
        ended_ = false;
        std::vector<float> skip(4096);
        std::int64_t left = frame;
        while (left > 0) {
            auto got = read(std::span(skip).first(static_cast<std::size_t>(std::min<std::int64_t>(left, 4096))));
            if (!got) return false;
            if (*got == 0) break;
            left -= static_cast<std::int64_t>(*got);
        }
        return true;
    }

    // Returns fewer frames than out.size() only once the decoder has ended. It returns 0 when
    // nothing is left and absent as soon as decodeMore fails.
    std::optional<std::size_t> read(std::span<float> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            if (taken_ < pending_.size()) {
                const std::size_t n = std::min(out.size() - done, pending_.size() - taken_);
                std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(taken_), n, out.begin() + done);
                taken_ += n;
                done += n;
                continue;
            }
            if (ended_) break;
            if (!decodeMore()) return std::nullopt;
        }
        return done;
    }

private:
    AacDecoder() = default;

    // Fills pending_ with the next decoded frames; false on an error.
    bool decodeMore() {
        pending_.clear();
        taken_ = 0;
        while (true) {
            int rc = avcodec_receive_frame(codec_, frame_);
            if (rc == 0) {
                // Since the rates match, swr_convert gives at most nb_samples frames; the buffer
                // is cut to the real count below.
                pending_.resize(static_cast<std::size_t>(frame_->nb_samples));
                auto* outPlane = reinterpret_cast<std::uint8_t*>(pending_.data());
                const int n = swr_convert(resampler_, &outPlane, frame_->nb_samples,
                                          const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
                av_frame_unref(frame_);
                if (n < 0) return false;
                pending_.resize(static_cast<std::size_t>(n));
                return true;
            }
            if (rc == AVERROR_EOF) {
                ended_ = true;
                return true;
            }
            if (rc != AVERROR(EAGAIN)) return false;
            rc = av_read_frame(format_, packet_);
            if (rc == AVERROR_EOF) {
                // A decoder that refuses the drain packet is treated as already finished.
                if (avcodec_send_packet(codec_, nullptr) < 0) {
                    ended_ = true;
                    return true;
                }
                continue;
            }
            if (rc < 0) return false;
            // Packets of other streams are dropped, and rc keeps av_read_frame's non-negative
            // result for them.
            if (packet_->stream_index == stream_) rc = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (rc < 0 && rc != AVERROR(EAGAIN)) return false;
        }
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    std::int64_t frames_ = 0;
    std::vector<float> pending_;
    std::size_t taken_ = 0;
    bool ended_ = false;
};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Lowering a copy of the path lets ".M4A" take the FFmpeg path too, while the original path is
// used for opening.
AudioDecoder::Opened AudioDecoder::open(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (endsWith(lower, ".m4a")) {
        // Only a regular file: opening a FIFO would wait for a writer forever.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {nullptr, "The file is not an audio file."};
        // The ".m4a" checks all fail with the same message.
        const std::optional<double> seconds = AacFile::seconds(path);
        if (!seconds) return {nullptr, "The file is not an audio file."};
        auto decoder = AacDecoder::open(path, *seconds);
        if (!decoder) return {nullptr, "The file is not an audio file."};
        return {std::move(decoder), {}};
    }
    // Every other extension goes to libsndfile, and its own error text is passed on.
    auto opened = AudioFileReader::open(path);
    if (!opened.reader) return {nullptr, opened.error};
    return {std::make_unique<PcmDecoder>(std::move(opened.reader)), {}};
}

} // namespace talvane
