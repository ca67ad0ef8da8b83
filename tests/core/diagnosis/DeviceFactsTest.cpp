/*
 * Checks DeviceFacts and the small types around it: Transport name lookup, the JSON stored form
 * written through JsonWriter and read back with fromJSON, the band-limit and full-band tests on a
 * device, and Context equality. The stored form is strict: decoding needs each of the seven keys
 * with its JSON type, and writing fails on a non-finite rate. DeviceFacts::unknown serves as the
 * base that most cases change one field of.
 */
#include "core/diagnosis/DeviceFacts.hpp"

#include "core/diagnosis/Context.hpp"
#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace talvane;
using nlohmann::json;

// Names match exactly, so a differently cased name or the C++ spelling "virtual_" decodes to
// nothing.
TEST(Transport, NamesRoundTripExactly) {
    for (auto t : allTransports) EXPECT_EQ(fromName<Transport>(name(t)), t);
    EXPECT_EQ(name(Transport::virtual_), "virtual");
    EXPECT_EQ(fromName<Transport>("USB"), std::nullopt);
    EXPECT_EQ(fromName<Transport>("virtual_"), std::nullopt);
}

TEST(DeviceFacts, UnknownIsTheMicAndRoundTrips) {
    const auto& unknown = DeviceFacts::unknown();
    EXPECT_EQ(unknown.name, "the mic");
    EXPECT_EQ(unknown.sampleRate, 48000);
    EXPECT_EQ(unknown.channelCount, 1);
    // The writer puts keys in alphabetical order, which makes this exact text stable.
    EXPECT_EQ(JsonWriter::write(unknown.toJSON()),
              R"({"alive":true,"channelCount":1,"muted":false,"name":"the mic","sampleRate":48000,)"
              R"("transport":"other","uid":""})");
    EXPECT_EQ(DeviceFacts::fromJSON(unknown.toJSON()), unknown);
}

TEST(DeviceFacts, StoredFormRoundTripsThroughText) {
    const DeviceFacts usb{"usb/mic:1", "Desk Mic “Pro”", Transport::virtual_, 44100.5, 2, true, false};
    const auto text = JsonWriter::write(usb.toJSON());
    ASSERT_TRUE(text);
    // The writer escapes forward slashes, and the non-ASCII quotes in the name survive the round
    // trip.
    EXPECT_NE(text->find(R"("uid":"usb\/mic:1")"), std::string::npos);
    EXPECT_EQ(DeviceFacts::fromJSON(json::parse(*text)), usb);
}

TEST(DeviceFacts, DecodingRequiresEveryKeyWithItsType) {
    const json good = DeviceFacts{"u", "n", Transport::usb, 48000, 1, false, true}.toJSON();
    for (const char* key : {"uid", "name", "transport", "sampleRate", "channelCount", "muted", "alive"}) {
        auto broken = good;
        broken.erase(key);
        EXPECT_FALSE(DeviceFacts::fromJSON(broken)) << "decoded without " << key;
    }
    // Each entry has the wrong JSON type or a value out of range; a fractional or very large
    // channel count and an unknown transport name are refused like type mismatches.
    const std::pair<const char*, json> wrong[] = {
        {"uid", 5},
        {"name", nullptr},
        {"transport", "Bluetooth"},
        {"sampleRate", "48000"},
        {"channelCount", 1.5},
        {"channelCount", 1e12},
        {"muted", 0},
        {"alive", "true"},
    };
    for (const auto& [key, value] : wrong) {
        auto broken = good;
        broken[key] = value;
        EXPECT_FALSE(DeviceFacts::fromJSON(broken)) << key << " = " << value.dump();
    }
    // A float holding a whole number is accepted as a channel count and becomes an integer.
    auto wholeFloat = good;
    wholeFloat["channelCount"] = 2.0;
    ASSERT_TRUE(DeviceFacts::fromJSON(wholeFloat));
    EXPECT_EQ(DeviceFacts::fromJSON(wholeFloat)->channelCount, 2);
    EXPECT_FALSE(DeviceFacts::fromJSON(json::array()));
}

TEST(DeviceFacts, NonFiniteRateIsRefusedByTheWriter) {
    DeviceFacts d = DeviceFacts::unknown();
    d.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(JsonWriter::write(d.toJSON()));
}

// A device is band-limited only for a finite positive rate of at most 16 kHz; 16000.5 and any
// zero, negative, NaN or infinite rate are not. Only built-in and USB transports count as
// full-band mics.
TEST(DeviceFacts, BandLimitAndFullBand) {
    const struct {
        double rate;
        bool limited;
    } rates[] = {{16000, true},  {8000, true},          {16000.5, false},
                 {24000, false}, {48000, false},        {0, false},
                 {-8000, false}, {std::nan(""), false}, {std::numeric_limits<double>::infinity(), false}};
    for (const auto& r : rates) {
        DeviceFacts d = DeviceFacts::unknown();
        d.sampleRate = r.rate;
        EXPECT_EQ(d.isBandLimited(), r.limited) << r.rate;
    }
    for (auto t : allTransports) {
        DeviceFacts d = DeviceFacts::unknown();
        d.transport = t;
        EXPECT_EQ(d.isFullBandMic(), t == Transport::builtIn || t == Transport::usb) << name(t);
    }
}

// Equality covers the tone baseline and the cut-out record as well as the device.
TEST(Context, EqualityCoversTheToneBaseline) {
    const Context a{DeviceFacts::unknown(), true, {}, std::nullopt, std::nullopt, std::nullopt};
    Context b = a;
    EXPECT_EQ(a, b);
    b.toneBaselineDB = 4.5f;
    EXPECT_NE(a, b);
    Context c = a;
    c.cutOut = CutOut{DeviceFacts::unknown(), CutOut::Reason::notAlive, std::nullopt, std::nullopt};
    EXPECT_NE(a, c);
}
