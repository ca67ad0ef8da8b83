#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nlohmann::json;
using talvane::JsonWriter;

TEST(JsonWriter, WritesCompactWithKeysSortedAtEveryLevel) {
    json v = json::object();
    v["zeta"] = 1;
    v["alpha"] = json::array({json{{"b", true}, {"a", nullptr}}, "x"});
    v["Mid"] = json{{"y", false}, {"x", json::array()}};
    // Keys sort by byte, so "Mid" with its capital M comes before "alpha".
    EXPECT_EQ(JsonWriter::write(v), R"({"Mid":{"x":[],"y":false},"alpha":[{"a":null,"b":true},"x"],"zeta":1})");
}

TEST(JsonWriter, EscapesStringsLikeOurStoredFiles) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a/b", R"("a\/b")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"line\nnext\ttab\r\b\f", R"("line\nnext\ttab\r\b\f")"},
        {std::string("nul\0x", 5) + "\x1f", R"("nul\u0000x\u001f")"},
        {"Café → Mic", "\"Café → Mic\""},
        {"😀", "\"😀\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonWriter::write(json(c.in)), c.out) << c.in;
}

TEST(JsonWriter, WritesNumbersInShortestForm) {
    const struct {
        json in;
        std::string out;
    } cases[] = {
        {48000.0, "48000"},
        {-60.0, "-60"},
        {-42.3, "-42.3"},
        {0.07, "0.07"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {3.25, "3.25"},
        {0.0, "0"},
        {-0.0, "0"},
        {12, "12"},
        {-7, "-7"},
        {1e21, "1e+21"},
        {std::uint64_t(18446744073709551615ull), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonWriter::write(c.in), c.out) << c.in.dump();
    // Round trip: what is written reads back as the very same double.
    for (double d : {0.1 + 0.2, 1.0 / 3.0, -123.456e-7, 5e-324}) {
        const auto text = JsonWriter::write(json(d));
        ASSERT_TRUE(text);
        EXPECT_EQ(json::parse(*text).get<double>(), d) << *text;
    }
}

TEST(JsonWriter, RefusesWhatHasNoJsonForm) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double d : bad) {
        EXPECT_FALSE(JsonWriter::write(json(d)));
        // Deep inside an otherwise good value the whole value is refused.
        EXPECT_FALSE(JsonWriter::write(json{{"ok", 1}, {"list", json::array({1, json{{"x", d}}})}}));
        // number refuses the same values on their own.
        EXPECT_FALSE(JsonWriter::number(d));
    }
    // In order: a byte that never starts a character, a cut two-byte character, an overlong "/",
    // an encoded surrogate, and a value past U+10FFFF.
    for (const char* text : {"\xff", "ab\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(JsonWriter::write(json(std::string(text)))) << "invalid UTF-8 accepted";
    EXPECT_FALSE(JsonWriter::write(json{{std::string("\xff"), 1}})) << "invalid UTF-8 key accepted";
    EXPECT_FALSE(JsonWriter::write(json::binary({1, 2})));
}

TEST(JsonWriter, OutputParsesBackToTheSameValue) {
    const json v = {
        {"uid", "usb/mic:1"}, {"rate", 44100.5}, {"n", -3}, {"list", {"a", "b/c"}}, {"nested", {{"k", nullptr}}}};
    const auto text = JsonWriter::write(v);
    ASSERT_TRUE(text);
    EXPECT_EQ(json::parse(*text), v);
}

namespace {
// Nesting `depth` arrays deep around a number.
json nested(int depth) {
    json v = 1;
    for (int i = 0; i < depth; ++i) v = json::array({std::move(v)});
    return v;
}
} // namespace

TEST(JsonWriter, NestingIsBoundedWhenWritingAndReading) {
    const int limit = JsonWriter::maxDepth;
    // maxDepth arrays are accepted, and one more is refused; wrapping the limit in an object adds
    // that one level.
    EXPECT_TRUE(JsonWriter::write(nested(limit)));
    EXPECT_FALSE(JsonWriter::write(nested(limit + 1)));
    EXPECT_FALSE(JsonWriter::write(json{{"a", nested(limit)}})) << "an object counts as a level";
    // Deep enough to overflow the stack of a writer that recursed without bound.
    EXPECT_FALSE(JsonWriter::write(nested(200000)));

    const std::string atLimit = std::string(limit, '[') + "1" + std::string(limit, ']');
    EXPECT_EQ(JsonWriter::parse(atLimit), nested(limit));
    EXPECT_FALSE(JsonWriter::parse("{\"a\":" + atLimit + "}"));
    // Parse must refuse input 100000 levels deep rather than build it.
    EXPECT_FALSE(JsonWriter::parse(std::string(100000, '[') + std::string(100000, ']')));
    // Brackets inside strings are text, escaped quotes included.
    const std::string brackets = "[\"" + std::string(200, '[') + "\\\"{{\"]";
    ASSERT_TRUE(JsonWriter::parse(brackets)) << brackets;
    // 200 brackets, the unescaped quote and "{{" make 203 characters, none of which count as
    // nesting.
    EXPECT_EQ(JsonWriter::parse(brackets)->at(0).get<std::string>().size(), 203u);
    EXPECT_FALSE(JsonWriter::parse("{\"a\": tru"));
    EXPECT_FALSE(JsonWriter::parse(""));
}
