#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talvane;

TEST(Text, RepairsIllFormedUTF8WithReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Café → Mic 😀", "Café → Mic 😀"},                // well-formed text is kept as it is
        {"", ""},                                        //
        {"zoom\xE2\x82", "zoom" + fffd},                 // a name cut inside a three-byte character
        {"a\xF0\x9F\x98", "a" + fffd},                   // a four-byte character cut after three
        {"\xC0\xAF", fffd + fffd},                       // an overlong "/" is no "/"
        {"\xED\xA0\x80x", fffd + fffd + fffd + "x"},     // an encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // past U+10FFFF
        {"x\xFFy", "x" + fffd + "y"},                    // a byte that never starts a character
        {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
    };
    for (const auto& c : cases) {
        const std::string repaired = Text::repairedUTF8(c.in);
        EXPECT_EQ(repaired, c.out) << c.in;
        EXPECT_TRUE(Text::isValidUTF8(repaired)) << c.in;
        EXPECT_EQ(Text::isValidUTF8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Text, SplitsIntoUserPerceivedCharacters) {
    const struct {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"\r\nx", {"\r\n", "x"}},                                           // CR LF is one character
        {"e\xCC\x81!", {"e\xCC\x81", "!"}},                                 // e + combining acute
        {"👍🏽👨‍👩‍👧", {"👍🏽", "👨‍👩‍👧"}}, // modifier and joiner sequences
        {"🇩🇪🇫🇷", {"🇩🇪", "🇫🇷"}},                                             // flags pair up
        {"a\xE2\x82", {"a", "\xEF\xBF\xBD"}},                               // ill-formed input is repaired first
    };
    for (const auto& c : cases) EXPECT_EQ(Text::characters(c.in), c.out) << c.in;
}

TEST(Text, CasesOnlyTheFirstCharacter) {
    const struct {
        std::string in;
        std::string upper;
        std::string lower;
    } cases[] = {
        {"", "", ""},
        {"check your mic", "Check your mic", "check your mic"},
        {"MUTED MIC", "MUTED MIC", "mUTED MIC"},
        {"élan", "Élan", "élan"},
        {"Éclair", "Éclair", "éclair"},
        {"ßig", "SSig", "ßig"}, // full mapping: one character may become two
        {"e\xCC\x81t\xC3\xA9", "E\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"}, // the accent stays with its letter
        {"İstanbul", "İstanbul", "i\xCC\x87stanbul"},                       // language-neutral, not Turkish
        {"😀 ok", "😀 ok", "😀 ok"},
        {"9 dB", "9 dB", "9 dB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capitalizedFirst(c.in), c.upper) << c.in;
        EXPECT_EQ(lowercasedFirst(c.in), c.lower) << c.in;
    }
}
