/*
 * Tests Uuid. random gives version-4 identifiers, parse accepts only the dashed 36-character hex
 * form in either case, and text writes upper case. Equal values must compare and hash equal
 * whatever case they were parsed from.
 */
#include "platform/text/Uuid.hpp"

#include <gtest/gtest.h>

#include <set>

using talvane::Uuid;

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid id = Uuid::random();
        const std::string text = id.text();
        ASSERT_EQ(text.size(), 36u);
        // Position 14 holds the version digit, and position 19 the variant digit, which must be 8,
        // 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(Uuid::parse(text), id);
        seen.insert(id);
    }
    // 200 entries in the set means that none of the draws repeated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto lower = Uuid::parse("0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0fa1b2");
    const auto upper = Uuid::parse("0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2");
    ASSERT_TRUE(lower);
    ASSERT_TRUE(upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(std::hash<Uuid>{}(*lower), std::hash<Uuid>{}(*upper));
    EXPECT_EQ(lower->text(), "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2");
    // Bytes follow text order: the first pair "0F" is bytes[0], and the last pair "B2" is
    // bytes[15].
    EXPECT_EQ(lower->bytes[0], 0x0F);
    EXPECT_EQ(lower->bytes[15], 0xB2);
}

TEST(Uuid, RefusesAnythingButTheThirtySixCharacterForm) {
    for (const char* text : {
             "",
             "0F8E2A3C1B4D4E5F9A6B7C8D9E0FA1B2",       // no dashes
             "{0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2}", // braces
             "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B",    // one digit short
             "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1B2 ",  // trailing space
             "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0FA1G2",   // not a hex digit
             "0F8E2A3C1-B4D-4E5F-9A6B-7C8D9E0FA1B2",   // dash in the wrong place
         })
        EXPECT_FALSE(Uuid::parse(text)) << text;
}
