/*
 * Checks that JsonFloat writes a float, through JsonWriter, as the shortest decimal that reads
 * back to the same float. It also checks that reading refuses anything that is not a number within
 * float range.
 */
#include "platform/json/JsonFloat.hpp"

#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nlohmann::json;
using talvane::JsonFloat;
using talvane::JsonWriter;

TEST(JsonFloat, WritesTheShortestTextOfTheFloatAndReadsTheSameFloatBack) {
    const struct {
        float in;
        std::string out;
    } cases[] = {
        {0.89f, "0.89"}, {0.12f, "0.12"},   {0.198f, "0.198"}, {1.0f, "1"},
        {0.0f, "0"},     {-42.3f, "-42.3"}, {1e-7f, "1e-07"},  {std::numeric_limits<float>::max(), "3.4028235e+38"},
    };
    for (const auto& c : cases) {
        const json value = JsonFloat::value(c.in);
        EXPECT_EQ(JsonWriter::write(value), c.out) << c.in;
        const auto back = JsonFloat::read(json::parse(c.out));
        ASSERT_TRUE(back) << c.out;
        EXPECT_EQ(*back, c.in) << c.out;
    }
    // A double share is written as the float nearest to it.
    EXPECT_EQ(JsonWriter::write(JsonFloat::value(static_cast<double>(0.12f))), "0.12");
}

TEST(JsonFloat, RefusesWhatNoFloatCanHold) {
    EXPECT_FALSE(JsonWriter::write(JsonFloat::value(std::nan(""))));
    // The string "0.5" is text, not a number, so it is refused.
    EXPECT_FALSE(JsonFloat::read(json("0.5")));
    EXPECT_FALSE(JsonFloat::read(json(nullptr)));
    // 1e300 is beyond the float maximum, so read refuses it while readDouble below accepts it.
    EXPECT_FALSE(JsonFloat::read(json::parse("1e300")));
    EXPECT_EQ(JsonFloat::read(json::parse("-2")), -2.0f);
    EXPECT_EQ(JsonFloat::readDouble(json::parse("1e300")), 1e300);
    EXPECT_FALSE(JsonFloat::readDouble(json(true)));
}
