/*
 * Checks how a sample rate and an optional measured band combine into a sound range, and which
 * verdict level each range maps to.
 */
#include "core/diagnosis/SoundRange.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvane {
namespace {

TEST(SoundRange, FromRateAndMeasuredBand) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double rate;
        std::optional<Band> measured;
        std::optional<SoundRange> range;
    } cases[] = {
        {16000, std::nullopt, SoundRange::upTo8},
        {48000, std::nullopt, std::nullopt},
        {48000, Band::wide, SoundRange::upTo8},
        {8000, Band::full, SoundRange::phone},
        {44100, Band::full, SoundRange::full},
        {24000, Band::full, SoundRange::upTo12},
        {24001, Band::full, SoundRange::full},
        {16001, std::nullopt, SoundRange::upTo12},
        {48000, Band::phone, SoundRange::phone},
        {16000, Band::phone, SoundRange::phone},
        // A rate that is not known is no rate: the measurement decides.
        {0, std::nullopt, std::nullopt},
        {0, Band::wide, SoundRange::upTo8},
        {-8000, Band::full, SoundRange::full},
        {std::nan(""), Band::full, SoundRange::full},
        {inf, Band::wide, SoundRange::upTo8},
        {-inf, Band::phone, SoundRange::phone},
    };
    // The narrower limit wins. 16 kHz alone gives upTo8, 24 kHz caps full band at upTo12, and a
    // phone measurement caps any rate. 48 kHz with nothing measured gives no range. A zero,
    // negative, NaN or infinite rate is ignored and the band alone decides.
    for (const auto& c : cases)
        EXPECT_EQ(soundRange(c.rate, c.measured), c.range)
            << c.rate << " " << (c.measured ? name(*c.measured) : "none");
    EXPECT_EQ(level(SoundRange::phone), VerdictLevel::poor);
    EXPECT_EQ(level(SoundRange::upTo8), VerdictLevel::fair);
    EXPECT_EQ(level(SoundRange::upTo12), VerdictLevel::good);
    EXPECT_EQ(level(SoundRange::full), VerdictLevel::good);
}

} // namespace
} // namespace talvane
