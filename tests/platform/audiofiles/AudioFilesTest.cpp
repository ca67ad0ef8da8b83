/*
 * Tests audio files from both sides: AudioFileWriter, AudioFileReader and AacFile, checked against
 * the program's own reader and against sox, soxi, ffprobe and ffmpeg via the MediaTools helpers,
 * each in a ScratchFolder. The writer creates 16-bit mono CAF or WAV files, refusing existing
 * files and unusable rates, while writeWhole replaces a file in one step. The reader reads frames
 * back, and cafDataFrames counts data past what a CAF header records. AacFile derives an output
 * rate and bit rate from the input rate, encodes PCM into an M4A and reports its length in
 * seconds.
 */
#include "platform/audiofiles/AacFile.hpp"
#include "platform/audiofiles/AudioFileReader.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"
#include "tests/platform/audiofiles/MediaTools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace talvane {
namespace {

using testing::ScratchFolder;

// A 440 Hz tone; at rate 8000 one cycle spans about 18.2 samples.
std::vector<float> sine(std::size_t n, double rate, float amplitude = 0.5f) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
    return out;
}

// A 16-bit mono file made with our writer, `frames` long.
void writeFile(const std::string& path, AudioFileWriter::Container container, double rate, std::size_t frames) {
    // create yields either a writer or an error string, never both being needed here.
    auto made = AudioFileWriter::create(path, container, rate);
    ASSERT_TRUE(made.writer) << made.error;
    ASSERT_EQ(made.writer->write(sine(frames, rate)), std::nullopt);
    ASSERT_EQ(made.writer->close(), std::nullopt);
}

TEST(AudioFileWriter, WritesSixteenBitLittleEndianMonoThatSoxAndOurReaderReadBack) {
    ScratchFolder dir;
    // Both containers go through the same checks, with soxi's type name for each.
    for (auto [name, container, type] : {std::tuple{"take.caf", AudioFileWriter::Container::caf, "caf"},
                                         std::tuple{"take.wav", AudioFileWriter::Container::wav, "wav"}}) {
        const std::string path = dir / name;
        auto made = AudioFileWriter::create(path, container, 44100);
        ASSERT_TRUE(made.writer) << made.error;
        // Beyond full scale is clipped, never wrapped round to the other sign.
        const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, -32768.0f / 32767.0f};
        ASSERT_EQ(made.writer->write(samples), std::nullopt);
        ASSERT_EQ(made.writer->close(), std::nullopt);

        EXPECT_EQ(testing::output("soxi -t '" + path + "'"), std::string(type) + "\n");
        // soxi's rate, channels, bits, sample count and encoding, in that order.
        EXPECT_EQ(testing::output("for o in r c b s e; do soxi -$o '" + path + "'; done"),
                  "44100\n1\n16\n8\nSigned Integer PCM\n");
        // sox converts to raw little-endian 16-bit samples and od prints each as a decimal on
        // whitespace-separated lines.
        std::istringstream stored(testing::output("sox '" + path + "' -t s16 -L - | od -An -td2 -v"));
        // Scaling by 32767: 0.5 gives 16383.5, accepted as 16384 within the tolerance of one, and
        // ±1.5 clip to ±32767.
        const std::vector<int> expected = {0, 16384, -16384, 32767, -32767, 32767, -32767, -32767};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            int value = 0;
            ASSERT_TRUE(stored >> value) << type;
            EXPECT_NEAR(value, expected[i], 1) << type << " sample " << i;
        }

        auto opened = AudioFileReader::open(path);
        ASSERT_TRUE(opened.reader) << opened.error;
        EXPECT_EQ(opened.reader->frames(), 8);
        EXPECT_EQ(opened.reader->sampleRate(), 44100);
        std::vector<float> back(16);
        // read fills at most the buffer and returns frames read: 8 of the 16 slots, then 0 at end
        // of file.
        EXPECT_EQ(opened.reader->read(back), 8u);
        // 16384/32767 is about 0.50002, within the tolerance.
        EXPECT_NEAR(back[1], 0.5f, 1e-4);
        EXPECT_EQ(opened.reader->read(back), 0u);
    }
}

TEST(AudioFileWriter, NeverTruncatesAnExistingFileAndRefusesUnusableRates) {
    ScratchFolder dir;
    const std::string path = dir / "taken.caf";
    std::ofstream(path) << "precious";
    auto made = AudioFileWriter::create(path, AudioFileWriter::Container::caf, 48000);
    EXPECT_FALSE(made.writer);
    // The text of the system's EEXIST error.
    EXPECT_EQ(made.error, "File exists");
    EXPECT_EQ(testing::output("cat '" + path + "'"), "precious");

    // Zero, negative, NaN and infinite rates are each refused before any file is made.
    for (double rate : {0.0, -48000.0, std::nan(""), double(INFINITY)}) {
        EXPECT_FALSE(AudioFileWriter::create(dir / "bad.caf", AudioFileWriter::Container::caf, rate).writer) << rate;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"taken.caf"}) << "a refused rate leaves no file";
}

TEST(AudioFileWriter, AWholeFileAppearsCompleteOrNotAtAll) {
    ScratchFolder dir;
    const std::string path = dir / "Mic check USB Mic.wav";
    std::ofstream(path) << "an older export the user chose to replace";
    // writeWhole replaces an existing file; soxi then sees the full 16000 samples of the new one.
    ASSERT_EQ(AudioFileWriter::writeWhole(path, AudioFileWriter::Container::wav, 16000, sine(16000, 16000)),
              std::nullopt);
    EXPECT_EQ(testing::output("soxi -t '" + path + "'; soxi -s '" + path + "'"), "wav\n16000\n");
    // No temporary file is left beside the result.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Mic check USB Mic.wav"});

    // writeWhole returns an error for a folder that does not exist and for rate 0.
    EXPECT_TRUE(
        AudioFileWriter::writeWhole(dir / "gone/x.wav", AudioFileWriter::Container::wav, 16000, sine(10, 16000)));
    EXPECT_TRUE(AudioFileWriter::writeWhole(dir / "bad.wav", AudioFileWriter::Container::wav, 0, sine(10, 16000)));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Mic check USB Mic.wav"}) << "a failure leaves nothing behind";
}

TEST(AudioFileReader, RefusesWhatIsNotAudioAndCountsCafDataBeyondItsHeader) {
    ScratchFolder dir;
    std::ofstream(dir / "text.caf") << "not audio at all";
    EXPECT_FALSE(AudioFileReader::open(dir / "text.caf").reader);
    EXPECT_FALSE(AudioFileReader::open(dir / "missing.caf").reader);
    EXPECT_FALSE(AudioFileReader::open(dir.path).reader) << "a folder";
    EXPECT_EQ(AudioFileReader::cafDataFrames(dir / "text.caf"), std::nullopt);

    const std::string caf = dir / "take.caf";
    writeFile(caf, AudioFileWriter::Container::caf, 8000, 1000);
    EXPECT_EQ(AudioFileReader::cafDataFrames(caf), 1000);
    // What a writer killed after a write and before its header update leaves.
    std::ofstream(caf, std::ios::app | std::ios::binary) << std::string(200, '\x01');
    EXPECT_EQ(AudioFileReader::open(caf).reader->frames(), 1000);
    EXPECT_EQ(AudioFileReader::cafDataFrames(caf), 1100);
}

TEST(AacFile, SettingsFollowTheInputRate) {
    struct Case {
        double input;
        AacFile::Settings expected;
    };
    // Rates at or above 48000 become 48000 at 64000 b/s; from 32000 the rate is kept at 64000;
    // below that 31999 drops to 24000 at 32000, 15999 to 12000 at 16000, 4000 rises to 7350, and
    // 47999.5 falls to 44100.
    for (const Case& c : {Case{96000, {48000, 64000}}, Case{48000, {48000, 64000}}, Case{44100, {44100, 64000}},
                          Case{32000, {32000, 64000}}, Case{31999, {24000, 32000}}, Case{16000, {16000, 32000}},
                          Case{15999, {12000, 16000}}, Case{8000, {8000, 16000}}, Case{4000, {7350, 16000}},
                          Case{47999.5, {44100, 64000}}}) {
        EXPECT_EQ(AacFile::settings(c.input), c.expected) << c.input;
    }
}

// The sealed file as a user checks it with ffprobe.
struct Probed {
    std::string brand, codec, profile;
    int channels = 0, rate = 0;
    long bitRate = 0;
};

Probed probed(const std::string& path) {
    const auto j = testing::probe(path);
    Probed p;
    // ffprobe failure gives null JSON and a Probed of empty strings and zeros.
    if (j.is_null() || j["streams"].empty()) return p;
    const auto& s = j["streams"][0];
    p.brand = j["format"]["tags"].value("major_brand", "");
    p.codec = s.value("codec_name", "");
    p.profile = s.value("profile", "");
    p.channels = s.value("channels", 0);
    // ffprobe gives sample_rate and bit_rate as JSON strings, hence the atoi and atol.
    p.rate = std::atoi(s.value("sample_rate", "0").c_str());
    p.bitRate = std::atol(s.value("bit_rate", "0").c_str());
    return p;
}

TEST(AacFile, EncodesAacLcMonoInAnM4aWhoseDecodedLengthMatchesTheInput) {
    ScratchFolder dir;
    struct Case {
        double rate;
        std::size_t frames;
        int sealedRate;
        long bitRate;
    };
    // Frame counts with odd remainders check that the length is not rounded to whole seconds or
    // AAC frames.
    for (const Case& c : {Case{48000, 48000 * 5 + 123, 48000, 64000}, Case{96000, 96000 * 3 + 7, 48000, 64000},
                          Case{16000, 16000 * 4, 16000, 32000}, Case{8000, 8000 * 4 + 1, 8000, 16000}}) {
        const std::string source = dir / ("in" + std::to_string(int(c.rate)) + ".caf");
        const std::string sealed = dir / ("out" + std::to_string(int(c.rate)) + ".m4a");
        writeFile(source, AudioFileWriter::Container::caf, c.rate, c.frames);
        const auto encoded = AacFile::encode(source, sealed);
        ASSERT_TRUE(encoded.seconds) << encoded.error;
        // From the source: 48000*5+123 frames at 48000 is 5.0025625 s.
        EXPECT_DOUBLE_EQ(*encoded.seconds, double(c.frames) / c.rate) << "the length is the source's";

        const auto p = probed(sealed);
        EXPECT_EQ(p.brand, "M4A ");
        EXPECT_EQ(p.codec, "aac");
        EXPECT_EQ(p.profile, "LC");
        EXPECT_EQ(p.channels, 1);
        EXPECT_EQ(p.rate, c.sealedRate);
        EXPECT_NEAR(double(p.bitRate), double(c.bitRate), c.bitRate * 0.25) << c.rate;
        // Resampling scales the sample count: 96000*3+7 frames sealed at 48000 expect 144003.5
        // decoded samples.
        const double expected = double(c.frames) * c.sealedRate / c.rate;
        EXPECT_NEAR(double(testing::decodedSamples(sealed)), expected, 1024) << "within one AAC frame at " << c.rate;
        // seconds() read from the M4A may differ from the source length by up to one 1024-sample
        // frame at the sealed rate.
        EXPECT_NEAR(*AacFile::seconds(sealed), double(c.frames) / c.rate, 1024.0 / c.sealedRate);
    }
    // Temporary files would start with a dot, so any such name means one was left.
    for (const auto& name : dir.names()) EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
}

TEST(AacFile, AnEmptyRecordingGivesAnM4aWithoutAudio) {
    ScratchFolder dir;
    writeFile(dir / "empty.caf", AudioFileWriter::Container::caf, 48000, 0);
    const auto encoded = AacFile::encode(dir / "empty.caf", dir / "empty.m4a");
    ASSERT_TRUE(encoded.seconds) << encoded.error;
    EXPECT_EQ(*encoded.seconds, 0.0);
    // An empty recording is still a valid M4A, of zero seconds with zero decoded samples.
    EXPECT_EQ(testing::decodedSamples(dir / "empty.m4a"), 0);
}

TEST(AacFile, AFailedEncodingLeavesTheDestinationAsItWas) {
    ScratchFolder dir;
    std::ofstream(dir / "text.caf") << "not audio";
    std::ofstream(dir / "text.m4a") << "older twin";
    const auto encoded = AacFile::encode(dir / "text.caf", dir / "text.m4a");
    EXPECT_FALSE(encoded.seconds);
    EXPECT_FALSE(encoded.error.empty());
    // The failed encoding left the older file byte for byte.
    EXPECT_EQ(testing::output("cat '" + (dir / "text.m4a") + "'"), "older twin");

    writeFile(dir / "good.caf", AudioFileWriter::Container::caf, 48000, 4800);
    const auto intoMissingFolder = AacFile::encode(dir / "good.caf", dir / "gone/good.m4a");
    EXPECT_FALSE(intoMissingFolder.seconds);
    // The missing folder is not created and no partial output appears.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"good.caf", "text.caf", "text.m4a"}));
    EXPECT_EQ(AacFile::seconds(dir / "text.m4a"), std::nullopt);
    // seconds() returns nullopt for anything that is not a readable M4A.
    EXPECT_EQ(AacFile::seconds(dir / "good.caf"), std::nullopt) << "PCM is not an m4a twin";
}

} // namespace
} // namespace talvane
