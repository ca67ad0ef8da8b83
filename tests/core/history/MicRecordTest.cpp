/*
 * Tests MicRecord, the kept result of a mic check, and RecordsByDevice decoding. MicRecord::make
 * drops the findings of the parts it is given, and toJSON and fromJSON round-trip a record that
 * needs date, sampleRate and parts. storing keeps at most twenty records keyed by device, and
 * isStale compares a record's volume and rate with the current ones. dictionaryToJSON and
 * dictionaryFromJSON drop broken entries one by one and keep the newest twenty.
 */
#include "core/history/MicRecord.hpp"

#include "core/diagnosis/ToneBaseline.hpp"
#include "core/history/RecordsByDevice.hpp"
#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace talvane;

namespace {

const PartRating voice{Part::voice, VerdictLevel::good, 0.75f, "Clear", "Clear and steady.", std::nullopt};

// Builds a record at the given date with the voice part and a score of 83; only the date, volume
// and rate vary between tests.
MicRecord at(double date, std::optional<float> volume = 0.5f, double rate = 48000) {
    return MicRecord::make(Date{date}, volume, rate, {voice}, CallScore{83, {}, std::nullopt});
}

} // namespace

TEST(MicRecord, KeepsNoFindingsAndRoundTrips) {
    PartRating withFinding = voice;
    withFinding.finding = Finding{Issue::tooQuiet, VerdictLevel::fair, "Too quiet", "Speak up.", std::nullopt};
    const MicRecord record = MicRecord::make(Date{762512707.25}, 0.8f, 44100, {withFinding}, std::nullopt);
    ASSERT_EQ(record.parts.size(), 1u);
    // The finding put on the part is gone after make.
    EXPECT_FALSE(record.parts[0].finding);
    // A missing score leaves no "score" key, and the date keeps its fraction .25.
    EXPECT_EQ(JsonWriter::write(record.toJSON()),
              R"({"date":762512707.25,"inputVolume":0.8,"parts":[{"knob":0.75,"level":"good","part":"voice",)"
              R"("sentence":"Clear and steady.","word":"Clear"}],"sampleRate":44100})");
    EXPECT_EQ(MicRecord::fromJSON(record.toJSON()), record);
    EXPECT_EQ(MicRecord::fromJSON(at(5).toJSON()), at(5));
    const MicRecord noVolume = at(5, std::nullopt);
    EXPECT_EQ(
        MicRecord::fromJSON(nlohmann::json::parse(R"({"date":5,"sampleRate":48000,"parts":[],"inputVolume":null})")),
        (MicRecord{Date{5}, std::nullopt, 48000, {}, std::nullopt}));
    EXPECT_EQ(MicRecord::fromJSON(noVolume.toJSON()), noVolume);
    // Each text lacks date, sampleRate or parts, has a string date, a volume too large for a
    // float, or a fractional score, so fromJSON returns nothing.
    for (const char* text : {R"({"sampleRate":48000,"parts":[]})", R"({"date":5,"parts":[]})",
                             R"({"date":5,"sampleRate":48000})", R"({"date":"5","sampleRate":48000,"parts":[]})",
                             R"({"date":5,"sampleRate":48000,"parts":[],"inputVolume":1e300})",
                             R"({"date":5,"sampleRate":48000,"parts":[],"score":{"value":83.5,"losses":[]}})"})
        EXPECT_FALSE(MicRecord::fromJSON(nlohmann::json::parse(text))) << text;
}

// Twenty mics at dates 100 to 119 fill the map.
TEST(MicRecord, KeepsTheTwentyNewest) {
    std::map<std::string, MicRecord> records;
    for (int i = 0; i < 20; ++i) records = MicRecord::storing(at(100 + i), "mic" + std::to_string(i), records);
    ASSERT_EQ(records.size(), 20u);
    // A new record of a known mic replaces it.
    records = MicRecord::storing(at(50), "mic5", records);
    EXPECT_EQ(records.size(), 20u);
    EXPECT_EQ(records.at("mic5").date, Date{50});
    // A 21st mic drops the oldest record, here the one just replaced.
    records = MicRecord::storing(at(200), "new", records);
    EXPECT_EQ(records.size(), 20u);
    EXPECT_FALSE(records.count("mic5"));
    EXPECT_TRUE(records.count("new"));
}

TEST(MicRecord, Staleness) {
    const struct {
        std::optional<float> was;
        std::optional<float> now;
        double nowRate;
        bool stale;
    } cases[] = {
        {0.5f, 0.5f, 48000, false},
        {0.5f, 0.5099f, 48000, false},
        {0.5f, 0.505f, 48000, false},
        {0.5f, 0.51f, 48000, true}, // 51 % against 50 %, though the float difference is below 0.01
        {0.51f, 0.5f, 48000, true},
        {0.5f, 0.52f, 48000, true},
        {0.0f, 0.01f, 48000, true},
        {0.5f, 0.48f, 48000, true},
        {std::nullopt, 0.5f, 48000, true},
        {0.5f, std::nullopt, 48000, true},
        {std::nullopt, std::nullopt, 48000, false},
        {0.5f, 0.5f, 44100, true},
        {0.5f, 0.5f, 48000.5, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(1, c.was).isStale(c.now, c.nowRate), c.stale) << c.was.value_or(-1) << " " << c.now.value_or(-1);
        // The static form with the stored rate 48000 must agree with the member form.
        EXPECT_EQ(MicRecord::isStale(c.was, 48000, c.now, c.nowRate), c.stale);
    }
}

// Two minutes past midnight in Berlin, 23:59 the day before reads as "yesterday", midnight as
// "today", and anything older as a short date.
TEST(MicRecord, CheckedWords) {
    const Calendar berlin{*TimeZone::named("Europe/Berlin")};
    const Locale gb = Locale::named("en_GB");
    const Date now = *berlin.date({2025, 3, 2, 0, 1, 0});
    EXPECT_EQ(at(berlin.date({2025, 3, 1, 23, 59, 0})->sinceReference).checkedWords(now, berlin, gb),
              "Checked yesterday at 23:59");
    EXPECT_EQ(at(berlin.date({2025, 3, 2, 0, 0, 0})->sinceReference).checkedWords(now, berlin, gb),
              "Checked today at 00:00");
    EXPECT_EQ(at(berlin.date({2025, 2, 28, 9, 5, 0})->sinceReference).checkedWords(now, berlin, Locale::named("en_US")),
              "Checked Feb 28 at " +
                  DateText::shortTime(*berlin.date({2025, 2, 28, 9, 5, 0}), berlin, Locale::named("en_US")));
}

TEST(MicRecord, TheStoredDictionaryLosesOnlyWhatIsBroken) {
    std::map<std::string, MicRecord> records{{"a", at(1)}, {"b", at(2)}};
    MicRecord broken = at(3);
    broken.sampleRate = std::numeric_limits<double>::quiet_NaN();
    records.emplace("broken", broken);
    // Neither this key, which is not whole UTF-8, nor the NaN rate can be stored, so only a and b
    // survive the write and the writer still succeeds.
    records.emplace("bad\xC3", at(4));
    const nlohmann::json stored = MicRecord::dictionaryToJSON(records);
    ASSERT_TRUE(JsonWriter::write(stored));
    EXPECT_EQ(MicRecord::dictionaryFromJSON(stored), (std::map<std::string, MicRecord>{{"a", at(1)}, {"b", at(2)}}));

    nlohmann::json damaged = stored;
    damaged["c"] = {{"sampleRate", 48000}}; // no date
    damaged["d"] = "text";
    // The entry lacking a date and the string entry are dropped, while a and b still read.
    EXPECT_EQ(MicRecord::dictionaryFromJSON(damaged).size(), 2u);
    EXPECT_TRUE(MicRecord::dictionaryFromJSON(nlohmann::json::array()).empty());

    // More than twenty stored (by an older copy, or by hand): the newest twenty are read.
    nlohmann::json many = nlohmann::json::object();
    // Dates 0 to 24: reading keeps the twenty newest, so m0 to m4 go.
    for (int i = 0; i < 25; ++i) many["m" + std::to_string(i)] = at(i).toJSON();
    const auto read = MicRecord::dictionaryFromJSON(many);
    EXPECT_EQ(read.size(), 20u);
    EXPECT_FALSE(read.count("m4"));
    EXPECT_TRUE(read.count("m5"));
}

TEST(RecordsByDevice, ToneBaselinesAreReadOneByOne) {
    const nlohmann::json stored = nlohmann::json::parse(
        R"({"a":{"balanceDB":6.5,"voiceSeconds":130},"b":{"voiceSeconds":3},"c":{"balanceDB":6},"d":[]})");
    // a and b decode; c lacks voiceSeconds and d is not an object, so both are dropped. b decodes
    // without a balanceDB value.
    const auto baselines = RecordsByDevice::decode<ToneBaseline>(stored);
    ASSERT_EQ(baselines.size(), 2u);
    EXPECT_EQ(baselines.at("a").ready(), 6.5f);
    EXPECT_FALSE(baselines.at("b").balanceDB);
    EXPECT_EQ(RecordsByDevice::decode<ToneBaseline>(RecordsByDevice::encode(baselines)), baselines);
    // Anything but an object decodes to an empty map.
    EXPECT_TRUE(RecordsByDevice::decode<ToneBaseline>(nlohmann::json("x")).empty());
}
