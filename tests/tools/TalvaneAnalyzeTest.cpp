// Runs the talvane-analyze tool on audio files made here and reads its JSON lines.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Path of the built tool, fixed at compile time from the build's binary folder. Every run passes
// it to the shell quoted.
const std::string tool = TALVANE_BINARY_DIR "/tools/talvane-analyze";

// What one run of the tool leaves: its exit status, its stdout split into JSON lines, and its
// stderr. status stays -1 when popen fails or the tool does not exit normally.
struct ToolRun {
    int status = -1;
    std::vector<json> lines;    // the meter lines, one per tick
    // Despite its name, this holds every line that has an "event" key, in printed order. That
    // includes summary, check, outcome and comparison lines as well as verdicts.
    std::vector<json> verdicts; // the verdict lines
    std::string out;            // everything printed, as printed
    std::string errors;
};

// Wraps a string in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class TalvaneAnalyze : public ::testing::Test {
protected:
    // Each test gets a fresh folder under /tmp for the files it writes and for the tool's stderr.
    // A failed mkdtemp stops the test before dir is used.
    void SetUp() override {
        char pattern[] = "/tmp/talvane-analyze-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Removes the folder with everything the test, the tool and sox wrote into it.
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Writes interleaved samples as a sound file in the test folder. The frame count is the sample
    // count divided by channels, so 88200 stereo samples give 44100 frames. The path comes back
    // even when opening fails, and the tool then reports the file as missing.
    std::string write(const std::string& name, const std::vector<float>& samples, int rate, int channels,
                      int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!f) return path(name);
        sf_writef_float(f, samples.data(),
                        static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
        sf_close(f);
        return path(name);
    }

    // Adds --meters unless meters is false. Extra options are pasted in unquoted, so one string
    // may carry several words, and the file comes last. stderr goes to a file in the test folder
    // and is read back once the tool has ended.
    ToolRun run(const std::string& file, bool meters = true, const std::string& option = "") const {
        ToolRun r;
        const std::string err = path("stderr.txt");
        const std::string options = (meters ? " --meters " : " ") + (option.empty() ? "" : option + " ");
        FILE* p = popen((quoted(tool) + options + quoted(file) + " 2>" + quoted(err)).c_str(), "r");
        if (!p) return r;
        std::string out;
        // stdout is read to its end before pclose, so the tool never stalls on a full pipe while
        // the test waits for it.
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        const int status = pclose(p);
        // Only a normal exit yields a status. A death by signal leaves -1, a value no test
        // expects.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::size_t at = 0;
        // Splits stdout at newlines and parses each piece as JSON. A last piece with no newline is
        // parsed too, and a trailing newline leaves no empty piece because the loop stops once at
        // reaches the end.
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            // Whether the line has an event key, not what the key holds, decides which list it
            // joins.
            json line = json::parse(out.substr(at, end - at));
            (line.contains("event") ? r.verdicts : r.lines).push_back(std::move(line));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        r.out = std::move(out);
        std::ifstream e(err);
        r.errors.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }

    fs::path dir;
};

// Loads the test recording as floats in libsndfile's full-scale range of -1 to 1, unscaled. A file
// that cannot be opened gives an empty vector, which callers assert against.
std::vector<float> speech() {
    SF_INFO info{};
    SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::vector<float> out(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

// Gaussian noise whose standard deviation, and so its RMS, is db decibels below full scale. For
// example, -60 gives sigma 10^(-3) = 0.001. A fixed seed makes each signal repeatable, and
// distinct seeds keep the signals within one test uncorrelated.
std::vector<float> whiteNoise(std::size_t samples, double db, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, std::pow(10.0, db / 20));
    std::vector<float> out(samples);
    for (float& x : out) x = static_cast<float>(n(rng));
    return out;
}

// The active speech level by the usual envelope-and-margin method: a 30 ms
// envelope with 200 ms hangover is compared with thresholds an octave apart,
// and the level is the one whose threshold lies 15.9 dB below it.
double activeSpeechLevelDB(const std::vector<float>& x, double rate) {
    // g is the per-sample decay of a one-pole smoother with a 30 ms time constant. At 48 kHz that
    // is exp(-1/1440), about 0.99931.
    const double g = std::exp(-1.0 / (rate * 0.03));
    // The hangover in samples: 9600 at 48 kHz.
    const auto hangover = static_cast<std::size_t>(std::lround(rate * 0.2));
    const int thresholds = 15;
    std::vector<double> c(thresholds);
    // Fifteen thresholds from 2^-15 to 2^-1 of full scale, each an octave (about 6 dB) above the
    // one before.
    for (int j = 0; j < thresholds; ++j) c[static_cast<std::size_t>(j)] = std::pow(2.0, -15 + j);
    // since starts at hangover, so each threshold counts as inactive until the envelope first
    // reaches it.
    std::vector<std::size_t> active(thresholds, 0), since(thresholds, hangover);
    double p = 0, q = 0, energy = 0;
    for (float s : x) {
        energy += static_cast<double>(s) * s;
        // Two smoothers in cascade over the rectified signal give the envelope q.
        p = g * p + (1 - g) * std::fabs(s);
        q = g * q + (1 - g) * p;
        for (std::size_t j = 0; j < c.size(); ++j) {
            // Reaching a threshold restarts its hangover. Below the threshold the counter climbs
            // and stops at hangover. A sample counts as active while the counter is still short of
            // hangover.
            if (q >= c[j])
                since[j] = 0;
            else if (since[j] < hangover)
                since[j] += 1;
            if (since[j] < hangover) active[j] += 1;
        }
    }
    double previous = NAN;
    // Walks the thresholds upward. Each one's active count gives a level (total energy over active
    // samples) and that level's margin above the threshold. The first threshold whose margin falls
    // to 15.9 dB or below ends the search, with the level interpolated linearly in margin against
    // the threshold below it.
    for (std::size_t j = 0; j < c.size(); ++j) {
        // A threshold the envelope never reached has no active samples. The search then stops with
        // the last level found, or NaN if even the lowest threshold was never reached.
        if (active[j] == 0) break;
        const double level = 10 * std::log10(energy / static_cast<double>(active[j]));
        const double margin = level - 20 * std::log10(c[j]);
        if (margin <= 15.9) {
            // With no level below to interpolate from, the first crossing is returned as it is.
            if (j == 0 || std::isnan(previous)) return level;
            const double previousMargin = previous - 20 * std::log10(c[j - 1]);
            // For example, margins of 17.9 dB and then 13.9 dB give f = (17.9 - 15.9) / (17.9 -
            // 13.9) = 0.5, the midpoint of the two levels.
            const double f = (previousMargin - 15.9) / (previousMargin - margin);
            return previous + f * (level - previous);
        }
        previous = level;
    }
    // If every reached threshold keeps a margin above 15.9 dB, the level at the highest reached
    // threshold is the answer.
    return previous;
}

TEST_F(TalvaneAnalyze, AMissingOrUnreadableFileIsAClearErrorWithStatus2) {
    ToolRun missing = run(path("nothing-here.wav"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_NE(missing.errors.find("nothing-here.wav"), std::string::npos) << missing.errors;

    // Plain text under a .wav name checks that the tool judges a file by its content, not its
    // extension.
    std::ofstream(path("text.wav")) << "this is not audio\n";
    ToolRun text = run(path("text.wav"));
    EXPECT_EQ(text.status, 2);
    EXPECT_TRUE(text.lines.empty());
    EXPECT_NE(text.errors.find("cannot read"), std::string::npos) << text.errors;
}

TEST_F(TalvaneAnalyze, AHeaderClaimingARateOrChannelsNoMicHasIsRefusedClearly) {
    // A WAV header as written by hand: 16-bit PCM, a few bytes of data.
    const auto wav = [&](const std::string& name, std::uint32_t rate, std::uint16_t channels) {
        // Builds the usual 44-byte PCM header followed by 4096 zero bytes, writing each field
        // little-endian as RIFF requires.
        std::string bytes;
        const auto u32 = [&](std::uint32_t v) {
            // Least significant byte first, so 48000 (0x0000BB80) is written as 80 BB 00 00.
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        const auto u16 = [&](std::uint16_t v) {
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        };
        const std::uint32_t dataBytes = 4096;
        bytes += "RIFF";
        // The RIFF size counts everything after its own field: 36 bytes for the WAVE tag, the fmt
        // chunk and the data header, plus the data itself.
        u32(36 + dataBytes);
        bytes += "WAVEfmt ";
        // A 16-byte fmt chunk, then format 1, which is integer PCM.
        u32(16);
        u16(1);
        u16(channels);
        u32(rate);
        // The byte rate is rate × channels × 2 bytes, capped at the largest 32-bit value. The cap
        // matters because 2147483647 × 1024 × 2 would need 42 bits.
        u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(0xFFFFFFFFu, std::uint64_t{rate} * channels * 2)));
        // Block align is the bytes per frame: 2048 for 1024 channels, which still fits in 16 bits.
        u16(static_cast<std::uint16_t>(channels * 2));
        u16(16);
        bytes += "data";
        u32(dataBytes);
        bytes += std::string(dataBytes, '\0');
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    };
    // Each pair puts the rate, the channel count or both past what the tool takes. 7999 Hz and
    // 768001 Hz are refused, while 8000 Hz with 32 channels, checked after the loop, is accepted.
    for (const auto& [rate, channels] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{
             {2147483647, 1024}, {2147483647, 1}, {48000, 1024}, {768001, 1}, {7999, 1}}) {
        const ToolRun r = run(wav("odd.wav", rate, channels));
        EXPECT_EQ(r.status, 2) << rate << " Hz x " << channels;
        EXPECT_TRUE(r.lines.empty());
        EXPECT_NE(r.errors.find("outside what the analyser takes"), std::string::npos) << r.errors;
    }
    const ToolRun fine = run(wav("fine.wav", 8000, 32));
    EXPECT_EQ(fine.status, 0) << fine.errors;
}

TEST_F(TalvaneAnalyze, PrintsOneLinePerTickWithTheMeters) {
    // One second at 44.1 kHz, a tone on the second of two channels, as FLAC.
    const int rate = 44100;
    std::vector<float> stereo(static_cast<std::size_t>(rate) * 2, 0.0f);
    // In the interleaved buffer, even indices are channel 0 and stay silent, while odd indices are
    // channel 1. A sine of amplitude 0.1 peaks at 20·log10(0.1) = -20 dBFS and has an RMS of
    // 0.1/√2, about -23 dBFS, the two values checked at the end.
    for (int i = 0; i < rate; ++i)
        stereo[2 * static_cast<std::size_t>(i) + 1] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
    ToolRun r = run(write("tone.flac", stereo, rate, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    ASSERT_EQ(r.status, 0) << r.errors;
    // One second in 50 ms ticks gives 20 lines, stamped at each tick's end: 0.05, 0.10, and so on
    // up to 1.00.
    ASSERT_EQ(r.lines.size(), 20u);
    for (std::size_t i = 0; i < r.lines.size(); ++i) EXPECT_NEAR(r.lines[i]["t"].get<double>(), 0.05 * (i + 1), 1e-9);
    const json& first = r.lines.front();
    for (const char* key : {"t", "levelDB", "peakDB", "isVoice", "floorDB", "pauseNoiseDB", "activeLevelDB", "snrDB",
                            "recentVoiceSeconds", "totalVoiceSeconds", "totalSureSeconds", "clipFrames",
                            "reverbSeconds", "clicksPerSecond", "channel"})
        EXPECT_TRUE(first.contains(key)) << key;
    // After only one second, floor and reverberation are expected to have no value yet and come
    // out as null.
    EXPECT_TRUE(first["floorDB"].is_null());
    EXPECT_TRUE(first["reverbSeconds"].is_null());
    EXPECT_TRUE(first["isVoice"].is_boolean());
    EXPECT_TRUE(first["clipFrames"].is_number_integer());
    const json& last = r.lines.back();
    // The meters are expected to follow channel 1, the one carrying the tone.
    EXPECT_EQ(last["channel"], 1);
    EXPECT_NEAR(last["levelDB"].get<double>(), -23.0, 0.2);
    EXPECT_NEAR(last["peakDB"].get<double>(), -20.0, 0.2);
}

TEST_F(TalvaneAnalyze, SpeechReadsBackAtItsActiveLevel) {
    auto voice = speech();
    ASSERT_FALSE(voice.empty());
    auto room = whiteNoise(voice.size(), -75, 1);
    // Halves the speech and adds a -75 dBFS room under it, so the reference and the tool both hear
    // speech over a quiet floor.
    for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = 0.5f * voice[i] + room[i];
    // The meters look at the last five seconds.
    const std::vector<float> last5(voice.end() - 250 * 960, voice.end());
    const double expected = activeSpeechLevelDB(last5, 48000);
    ToolRun r = run(write("speech.wav", voice, 48000, 1));
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.lines.back()["activeLevelDB"].is_number());
    EXPECT_NEAR(r.lines.back()["activeLevelDB"].get<double>(), expected, 1.5);
}

TEST_F(TalvaneAnalyze, WhiteNoiseAndZerosGiveTheirFloor) {
    ToolRun noise = run(write("noise.wav", whiteNoise(48000 * 3, -60, 2), 48000, 1));
    ASSERT_EQ(noise.status, 0) << noise.errors;
    // Sigma 0.001 is -60 dBFS RMS, and the floor must read back within 2 dB of it.
    EXPECT_NEAR(noise.lines.back()["floorDB"].get<double>(), -60, 2);

    ToolRun zeros =
        run(write("zeros.wav", std::vector<float>(16000 * 2, 0.0f), 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(zeros.status, 0) << zeros.errors;
    EXPECT_EQ(zeros.lines.back()["floorDB"].get<double>(), -140);
    EXPECT_EQ(zeros.lines.back()["levelDB"].get<double>(), -140);
}

TEST_F(TalvaneAnalyze, AReverberantRoomHasTheLongerReverberation) {
    // Three passes of the speech with a second of quiet room after each, then
    // the same through sox's reverberator.
    const auto voice = speech();
    ASSERT_FALSE(voice.empty());
    std::vector<float> dry;
    for (int pass = 0; pass < 3; ++pass) {
        for (float s : voice) dry.push_back(0.5f * s);
        // A second of silence after each pass is later filled by the room noise. These pauses are
        // where the reverberation can be read from the decay.
        dry.insert(dry.end(), 48000, 0.0f);
    }
    const auto room = whiteNoise(dry.size(), -75, 3);
    for (std::size_t i = 0; i < dry.size(); ++i) dry[i] += room[i];
    const std::string dryPath = write("dry.wav", dry, 48000, 1);
    const std::string wetPath = path("wet.wav");
    // sox writes 32-bit float like the dry file, so the reverb effect is the only difference
    // between the two takes.
    const std::string sox =
        "sox " + quoted(dryPath) + " -b 32 -e floating-point " + quoted(wetPath) + " reverb 50 50 50";
    // std::system returns 0 only if sox ran and succeeded, so a machine without sox fails the test
    // here.
    ASSERT_EQ(std::system(sox.c_str()), 0) << sox;

    ToolRun d = run(dryPath);
    ToolRun w = run(wetPath);
    ASSERT_EQ(d.status, 0) << d.errors;
    ASSERT_EQ(w.status, 0) << w.errors;
    ASSERT_TRUE(d.lines.back()["reverbSeconds"].is_number());
    ASSERT_TRUE(w.lines.back()["reverbSeconds"].is_number());
    // The reverberant take must read at least 0.1 s longer than the dry one.
    EXPECT_GT(w.lines.back()["reverbSeconds"].get<double>(), d.lines.back()["reverbSeconds"].get<double>() + 0.1);
}

TEST_F(TalvaneAnalyze, PrintsAVerdictLineWheneverTheVerdictChanges) {
    const std::string file = TALVANE_TEST_DATA "/speech.flac";
    // Without --meters, stdout carries verdict lines only.
    ToolRun plain = run(file, false);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    EXPECT_TRUE(plain.lines.empty()) << "meter lines only with --meters";
    ASSERT_GE(plain.verdicts.size(), 2u) << plain.out;

    // Iterating items() on an nlohmann::json object visits keys in sorted order. So this list is
    // the exact key set, in alphabetical order.
    const std::vector<std::string> keys{"also",  "asl", "event", "floor", "high", "issue",
                                        "level", "low", "rt60",  "snr",   "t"};
    double lastT = 0;
    for (const json& v : plain.verdicts) {
        std::vector<std::string> found;
        for (const auto& item : v.items()) found.push_back(item.key());
        EXPECT_EQ(found, keys) << v.dump();
        EXPECT_EQ(v["event"], "verdict");
        EXPECT_GT(v["t"].get<double>(), lastT) << "one line per change, in time order";
        lastT = v["t"].get<double>();
        for (const char* key : {"asl", "floor", "snr", "low", "high", "rt60"}) {
            // Each number present must be a multiple of 0.1: ten times the value equals its own
            // rounding.
            if (!v[key].is_number()) continue;
            EXPECT_DOUBLE_EQ(v[key].get<double>() * 10, std::round(v[key].get<double>() * 10)) << key;
        }
    }
    // Written compact with sorted keys, as the report file is.
    EXPECT_EQ(plain.out.rfind("{\"also\":[],\"asl\":null,\"event\":\"verdict\",\"floor\":null,", 0), 0u) << plain.out;
    const json& start = plain.verdicts.front();
    EXPECT_EQ(start["level"], "speakToTest");
    EXPECT_TRUE(start["issue"].is_null());
    // The first verdict comes at the first tick, 0.05 s.
    EXPECT_EQ(start["t"], 0.05);
    EXPECT_EQ(plain.verdicts.back()["level"], "good");
    EXPECT_TRUE(plain.verdicts.back()["asl"].is_number());

    // The same lines with the meters in between, and on every run.
    ToolRun withMeters = run(file, true);
    ASSERT_EQ(withMeters.status, 0);
    EXPECT_EQ(withMeters.verdicts, plain.verdicts);
    // 138 meter lines at 50 ms each cover 6.9 s of the recording.
    EXPECT_EQ(withMeters.lines.size(), 138u);
    // A third run must print the same bytes, so the output holds nothing that varies from run to
    // run.
    EXPECT_EQ(run(file, false).out, plain.out);
}

TEST_F(TalvaneAnalyze, ClippedSpeechGivesAPoorClippingVerdict) {
    auto voice = speech();
    ASSERT_FALSE(voice.empty());
    // Multiplying by ten and clamping to ±1 flattens every sample that was above 0.1 of full
    // scale.
    for (float& s : voice) s = std::clamp(s * 10.0f, -1.0f, 1.0f);
    ToolRun r = run(write("clipped.wav", voice, 48000, 1), false);
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_FALSE(r.verdicts.empty());
    EXPECT_EQ(r.verdicts.back()["issue"], "clipping") << r.out;
    EXPECT_EQ(r.verdicts.back()["level"], "poor") << r.out;
}

// The summary line of the tool's --summary run, or null when there is none.
json summaryOf(const ToolRun& r) {
    // Returns the first event line whose event is "summary". Otherwise it returns a json null,
    // which callers test with is_object.
    for (const json& line : r.verdicts)
        if (line["event"] == "summary") return line;
    return nullptr;
}

// Gives -1 when the summary has no score object, 0 when the score lists no loss for that factor,
// and otherwise that factor's share.
double lossOn(const json& summary, const std::string& factor) {
    if (!summary["score"].is_object()) return -1;
    for (const json& loss : summary["score"]["losses"])
        if (loss["factor"] == factor) return loss["share"].get<double>();
    return 0;
}

// Three passes of the speech, each after 1.5 s of room, so that the pauses
// measure the background as a check's would.
std::vector<float> speechInRoom(float gain, double roomDB) {
    const auto voice = speech();
    std::vector<float> out;
    for (int pass = 0; pass < 3; ++pass) {
        // 72000 samples is 1.5 s at 48 kHz. The lead-in before each pass and the tail after the
        // last give four pauses in all.
        out.insert(out.end(), 72000, 0.0f);
        for (float s : voice) out.push_back(gain * s);
    }
    out.insert(out.end(), 72000, 0.0f);
    // The room covers the whole signal, pauses included, with a fixed seed.
    const auto room = whiteNoise(out.size(), roomDB, 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += room[i];
    return out;
}

TEST_F(TalvaneAnalyze, SummaryOfCleanSpeechScoresWellWithEveryRowAndPart) {
    const std::string file = write("clean.wav", speechInRoom(0.5f, -75), 48000, 1);
    ToolRun plain = run(file, false);
    // This run keeps --meters on. Meter lines have no event key and land in lines, so its verdicts
    // can still be compared with the plain run's.
    ToolRun r = run(file, true, "--summary");
    ASSERT_EQ(r.status, 0) << r.errors;
    const json summary = summaryOf(r);
    ASSERT_TRUE(summary.is_object()) << r.out;
    // The verdict lines are as without --summary; the summary comes last.
    EXPECT_EQ(r.verdicts.back(), summary);
    // Everything before the summary must match the plain run's verdict lines one for one.
    EXPECT_EQ(std::vector<json>(r.verdicts.begin(), r.verdicts.end() - 1), plain.verdicts);

    EXPECT_TRUE(summary["heardSpeech"].get<bool>());
    for (const char* key : {"level", "floor", "snr"}) {
        ASSERT_TRUE(summary[key].is_number()) << key << " " << summary.dump();
        EXPECT_DOUBLE_EQ(summary[key].get<double>() * 10, std::round(summary[key].get<double>() * 10)) << key;
    }
    EXPECT_TRUE(summary.contains("reverb"));
    EXPECT_TRUE(summary.contains("band"));
    const std::string grade = summary["grade"];
    EXPECT_TRUE(grade == "good" || grade == "excellent") << summary.dump();
    // No single factor may cost more than 5% of the score.
    for (const json& loss : summary["score"]["losses"]) EXPECT_LE(loss["share"].get<double>(), 0.05) << loss.dump();
    // score must have exactly two keys, losses and value.
    EXPECT_EQ(summary["score"].size(), 2u); // the stored form: losses and value only
    EXPECT_TRUE(summary["why"].is_string());

    ASSERT_EQ(summary["rows"].size(), 11u);
    EXPECT_EQ(summary["rows"][0], (json{{"name", "Signal"}, {"status", "good"}, {"value", "OK"}}));
    EXPECT_EQ(summary["rows"][1]["name"], "Level");
    EXPECT_EQ(summary["rows"][1]["value"], "Good");
    ASSERT_EQ(summary["parts"].size(), 3u);
    const std::vector<std::string> parts{"voice", "background", "connection"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(summary["parts"][i]["part"], parts[i]);
        EXPECT_FALSE(summary["parts"][i].contains("finding"));
    }
    EXPECT_EQ(summary["parts"][0]["level"], "good") << summary.dump();
}

TEST_F(TalvaneAnalyze, SummaryLosesOnWhatIsWrongWithTheSpeech) {
    const auto clean = speechInRoom(0.5f, -75);
    // The speech under noise 12 dB below its active level.
    const double speechDB = activeSpeechLevelDB(speech(), 48000) + 20 * std::log10(0.5);
    auto noisy = clean;
    // The noise sits 12 dB below the speech.
    const auto noise = whiteNoise(noisy.size(), speechDB - 12, 5);
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] += noise[i];
    // The same speech through a 300-3400 Hz phone band.
    const std::string cleanPath = write("clean.wav", clean, 48000, 1);
    const std::string phonePath = path("phone.wav");
    // The band filter runs twice, so the stop bands are cut by both passes.
    const std::string sox =
        "sox " + quoted(cleanPath) + " -b 32 -e floating-point " + quoted(phonePath) + " sinc 300-3400 sinc 300-3400";
    ASSERT_EQ(std::system(sox.c_str()), 0) << sox;

    // Each case pairs a file with the factor its fault should cost most. For the quiet case, a
    // gain of 0.02 is about -34 dB, and its -100 dB room keeps noise from outweighing loudness.
    const struct {
        const char* what;
        std::string file;
        const char* factor;
    } cases[] = {
        {"noisy", write("noisy.wav", noisy, 48000, 1), "noise"},
        {"phone band", phonePath, "range"},
        {"very quiet", write("quiet.wav", speechInRoom(0.02f, -100), 48000, 1), "loudness"},
    };
    for (const auto& c : cases) {
        ToolRun r = run(c.file, false, "--summary");
        ASSERT_EQ(r.status, 0) << r.errors;
        const json summary = summaryOf(r);
        ASSERT_TRUE(summary["score"].is_object()) << c.what << " " << r.out;
        const double loss = lossOn(summary, c.factor);
        // At least 12% of the score must be lost on that factor.
        EXPECT_GE(loss, 0.12) << c.what << " " << summary.dump();
        // It is the largest loss, listed first and named first in the words.
        EXPECT_EQ(summary["score"]["losses"][0]["factor"], c.factor) << c.what << " " << summary.dump();
        EXPECT_LT(summary["score"]["value"].get<int>(), 90) << c.what;
    }
    ToolRun phone = run(phonePath, false, "--summary");
    // parts[2] is the connection part, following the voice, background, connection order checked
    // in the clean-speech test.
    const json connection = summaryOf(phone)["parts"][2];
    EXPECT_NE(connection["level"], "good") << connection.dump();
    // The why text must open with "Sound range" and a minus sign (U+2212), so the range loss is
    // named first.
    EXPECT_EQ(summaryOf(phone)["why"].get<std::string>().rfind("Sound range \u2212", 0), 0u) << summaryOf(phone).dump();
}

TEST_F(TalvaneAnalyze, SummaryOfCleanSpeechThroughANoiseGateScoresItsSilentPausesAsTheQuietestRoom) {
    // A gate passes each 10 ms that is louder than -50 dBFS and writes exact
    // zeros for the rest, as noise gates and suppressors of desktops do.
    auto gated = speechInRoom(0.5f, -75);
    // 480 samples is 10 ms at 48 kHz. A tail shorter than one block is left as it is.
    const std::size_t block = 480;
    for (std::size_t at = 0; at + block <= gated.size(); at += block) {
        double power = 0;
        for (std::size_t i = at; i < at + block; ++i) power += static_cast<double>(gated[i]) * gated[i];
        // Adding 1e-30 keeps log10 finite on an all-zero block.
        if (10 * std::log10(power / block + 1e-30) < -50)
            std::fill_n(gated.begin() + static_cast<long>(at), block, 0.0f);
    }
    // At least a third of the samples must be exact zeros, so the pauses are digitally silent.
    ASSERT_GT(std::count(gated.begin(), gated.end(), 0.0f), static_cast<long>(gated.size() / 3));

    ToolRun r = run(write("gated.wav", gated, 48000, 1), false, "--summary");
    ASSERT_EQ(r.status, 0) << r.errors;
    const json summary = summaryOf(r);
    ASSERT_TRUE(summary.is_object()) << r.out;
    ASSERT_TRUE(summary["floor"].is_number()) << summary.dump();
    // The silent pauses are expected to read -140, the floor given to exact zeros.
    EXPECT_EQ(summary["floor"].get<double>(), -140) << summary.dump();
    ASSERT_TRUE(summary["score"].is_object()) << summary.dump();
    // A floor of exact zeros must cost nothing on noise.
    EXPECT_EQ(lossOn(summary, "noise"), 0) << summary.dump();
    const std::string grade = summary["grade"];
    EXPECT_TRUE(grade == "good" || grade == "excellent") << summary.dump();
    const json background = summary["parts"][1];
    EXPECT_EQ(background["part"], "background");
    EXPECT_EQ(background["level"], "good") << background.dump();
    EXPECT_NE(background["word"], "not measured yet") << background.dump();
}

TEST_F(TalvaneAnalyze, UnknownOptionsAreRefused) {
    const std::string file = TALVANE_TEST_DATA "/speech.flac";
    // Calls popen directly with stderr discarded, to check that stdout stays completely empty and
    // the exit status is 2.
    FILE* p = popen((quoted(tool) + " --bogus " + quoted(file) + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[64];
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, p), 0u);
    const int status = pclose(p);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
}

} // namespace

// The lines of one event of a run, in order.
std::vector<json> events(const ToolRun& r, const std::string& event) {
    std::vector<json> out;
    // Searches verdicts because run() files every line that has an event key there.
    for (const json& line : r.verdicts)
        if (line["event"] == event) out.push_back(line);
    return out;
}

TEST_F(TalvaneAnalyze, CheckOfARoomWithNobodyTalkingAsksToTalkAndEndsWithNoVoiceHeard) {
    // Room noise, not digital silence: the analyser hears a real, quiet room.
    ToolRun r = run(write("room.wav", whiteNoise(48000 * 15, -60, 6), 48000, 1), false, "--check");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(events(r, "verdict").empty()) << "the check prints its own lines only";
    const auto checks = events(r, "check");
    ASSERT_FALSE(checks.empty()) << r.out;
    EXPECT_EQ(checks.front()["phase"], "listening");
    EXPECT_TRUE(checks.front()["need"].is_null());

    std::optional<double> talkAt, doneAt;
    std::vector<int> countdown;
    for (const json& line : checks) {
        // Only the first line that asks for talk is kept, and it is expected at 4 s.
        if (!talkAt && line["need"] == "talk") {
            talkAt = line["t"].get<double>();
            EXPECT_EQ(line["prompt"], "Say something to measure voice quality");
        }
        // Consecutive lines repeat the same finishingIn value, so each value is added only when it
        // changes. That yields the countdown 7 down to 1, each value once.
        if (line["finishingIn"].is_number() &&
            (countdown.empty() || countdown.back() != line["finishingIn"].get<int>()))
            countdown.push_back(line["finishingIn"]);
        if (line["phase"] == "done") doneAt = line["t"].get<double>();
    }
    ASSERT_TRUE(talkAt) << r.out;
    EXPECT_NEAR(*talkAt, 4.0, 1e-9);
    EXPECT_EQ(countdown, (std::vector<int>{7, 6, 5, 4, 3, 2, 1})) << r.out;
    ASSERT_TRUE(doneAt) << r.out;
    EXPECT_NEAR(*doneAt, 10.0, 1e-9) << "ten seconds without voice, and nothing read after";
    EXPECT_EQ(checks.back()["phase"], "done");

    const auto outcomes = events(r, "outcome");
    ASSERT_EQ(outcomes.size(), 1u) << r.out;
    const json& outcome = outcomes.front();
    // The outcome must be the last line printed.
    EXPECT_EQ(r.verdicts.back(), outcome);
    EXPECT_EQ(outcome["device"], "room");
    EXPECT_TRUE(outcome["endedBySilence"].get<bool>());
    EXPECT_TRUE(outcome["stoppedBy"].is_null());
    EXPECT_EQ(outcome["short"], "No voice heard");
    // The device is named after the file without its extension: "room" from room.wav.
    EXPECT_EQ(outcome["message"], "We didn't hear any speech. Speak closer to room and try again.");
    EXPECT_TRUE(outcome["score"].is_null());
    EXPECT_EQ(outcome["parts"], json::array());
    EXPECT_EQ(outcome["assessment"], (json{{"headline", "Didn't hear you"},
                                           {"level", "speakToTest"},
                                           {"summary", outcome["message"]},
                                           {"tier", "waiting"}}));
}

TEST_F(TalvaneAnalyze, CheckEndsTenSecondsAfterTheLastWord) {
    const auto voice = speech();
    std::vector<float> samples;
    for (float s : voice) samples.push_back(0.5f * s);
    // Twelve seconds of silence after the speech, longer than the ten-second end, so an end by
    // silence can be told apart from the file running out.
    samples.insert(samples.end(), 48000 * 12, 0.0f);
    const auto room = whiteNoise(samples.size(), -75, 7);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += room[i];
    ToolRun r = run(write("talk.wav", samples, 48000, 1), false, "--check");
    ASSERT_EQ(r.status, 0) << r.errors;

    const auto checks = events(r, "check");
    ASSERT_FALSE(checks.empty()) << r.out;
    EXPECT_EQ(checks.back()["phase"], "done");
    const double speechEnds = static_cast<double>(voice.size()) / 48000;
    const double doneAt = checks.back()["t"].get<double>();
    EXPECT_GE(doneAt, 10.0);
    // The end may come at most 10 s after the speech, plus one 50 ms tick.
    EXPECT_LE(doneAt, speechEnds + 10.05) << "ended by the silence, not by the end of the file";
    for (const json& line : checks) EXPECT_NE(line["need"], "talk") << "speech came within four seconds";

    const auto outcomes = events(r, "outcome");
    ASSERT_EQ(outcomes.size(), 1u);
    const json& outcome = outcomes.front();
    EXPECT_TRUE(outcome["endedBySilence"].get<bool>());
    EXPECT_NE(outcome["short"], "No voice heard");
    EXPECT_EQ(outcome["assessment"]["tier"], "judged") << outcome.dump();
    EXPECT_EQ(outcome["assessment"]["summary"], outcome["message"]);
    EXPECT_TRUE(outcome["score"].is_object()) << outcome.dump();
    ASSERT_EQ(outcome["parts"].size(), 3u);
    EXPECT_EQ(outcome["parts"][0]["part"], "voice");
}

TEST_F(TalvaneAnalyze, CheckAgainstASecondTakePicksTheCleanMicForItsNoise) {
    const auto clean = speechInRoom(0.5f, -75);
    const double speechDB = activeSpeechLevelDB(speech(), 48000) + 20 * std::log10(0.5);
    auto noisy = clean;
    const auto noise = whiteNoise(noisy.size(), speechDB - 12, 8);
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] += noise[i];
    const std::string cleanPath = write("clean.wav", clean, 48000, 1);
    const std::string noisyPath = write("noisy.wav", noisy, 48000, 1);

    // --against takes the second take's path as its argument, so the option string carries that
    // path quoted.
    ToolRun r = run(cleanPath, false, "--check --against " + quoted(noisyPath));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto outcomes = events(r, "outcome");
    ASSERT_EQ(outcomes.size(), 2u) << r.out;
    // Take 0 is the main file and take 1 is the --against file.
    EXPECT_EQ(outcomes[0]["take"], 0);
    EXPECT_EQ(outcomes[1]["take"], 1);
    EXPECT_EQ(outcomes[1]["device"], "noisy");
    for (const json& line : events(r, "check")) EXPECT_TRUE(line["take"] == 0 || line["take"] == 1);

    const auto comparisons = events(r, "comparison");
    ASSERT_EQ(comparisons.size(), 1u) << r.out;
    const json& c = comparisons.front();
    EXPECT_EQ(r.verdicts.back(), c);
    EXPECT_EQ(c["pick"], 0) << c.dump();
    EXPECT_EQ(c["sentence"], "Use clean.");
    ASSERT_TRUE(c["reasons"].is_array());
    EXPECT_LE(c["reasons"].size(), 2u);
    EXPECT_NE(std::find(c["reasons"].begin(), c["reasons"].end(), "noisy picked up background noise."),
              c["reasons"].end())
        << c.dump();
    ASSERT_EQ(c["character"].size(), 2u);
    EXPECT_TRUE(c["character"][0].is_array());
}

TEST_F(TalvaneAnalyze, CheckOptionsThatDoNotGoTogetherAreAUsageError) {
    const std::string file = write("room.wav", whiteNoise(48000, -60, 9), 48000, 1);
    // The combinations are --against without --check, --check with --meters, and --check with
    // --summary. In the last one, run() appends the file after the options, so --against takes it
    // as its argument and no file to check is left.
    for (const std::string& option : std::vector<std::string>{"--against " + quoted(file), "--check --meters",
                                                              "--check --summary", "--check --against"}) {
        ToolRun r = run(file, false, option);
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.errors.find("usage:"), std::string::npos) << option;
    }
    // A missing second take must be named in the error, just as a missing first one is.
    ToolRun missing = run(file, false, "--check --against " + quoted(path("gone.wav")));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.errors.find("gone.wav"), std::string::npos) << missing.errors;
}
