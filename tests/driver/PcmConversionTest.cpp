/*
 * Checks the sample conversions both ways against the plain reference in PlainPcm: PcmToFloat must
 * give exactly the float of DividedByFullScale for every 16-bit value, FloatToPcm must bring each
 * back unchanged, and FloatToPcm must round every chosen float as RoundedToPcm does. Floats are
 * compared by their bit patterns, so 0.0 and -0.0 count as different results.
 */
#include "driver/PcmConversion.h"
#include "tests/support/PlainPcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Copies the float's representation out, so ASSERT_EQ compares exact bits rather than float values
// that compare equal.
uint32_t BitsOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(PcmConversion, EverySampleValueBecomesTheFloatOfItsQuotientAndComesBackUnchanged)
{
    // An int counter covers all 65536 values; an int16_t counter would wrap at 32767 and never
    // end.
    for (int v = -32768; v <= 32767; ++v)
    {
        const auto value = static_cast<int16_t>(v);
        ASSERT_EQ(BitsOf(PcmToFloat(value)), BitsOf(DividedByFullScale(value))) << v;
        ASSERT_EQ(FloatToPcm(PcmToFloat(value)), value) << v;
    }
}

// Around every step and every half step, a few floats either side; and what lies outside.
TEST(PcmConversion, FloatsRoundAsStdRoundRoundsThem)
{
    std::vector<float> floats = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 2.0f,
                                 -2.0f,
                                 1e30f,
                                 -1e30f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min()};
    // Each step is half a quantisation step, 1/65534: step 1 gives the midpoint between 0 and
    // 1/32767, and the range ends just past full scale on both sides, at -65537/65534 and
    // 65535/65534.
    for (int step = -65537; step <= 65535; ++step)
    {
        const auto centre = static_cast<float>(step / 2.0 / 32767.0);
        float below = centre;
        float above = centre;
        // The first pass pushes the centre itself twice, then one float further out on each side
        // per pass.
        for (int k = 0; k < 3; ++k)
        {
            floats.push_back(below);
            floats.push_back(above);
            below = std::nextafter(below, -2.0f);
            above = std::nextafter(above, 2.0f);
        }
    }
    for (const float v : floats)
        ASSERT_EQ(FloatToPcm(v), RoundedToPcm(v)) << v << " (bits " << BitsOf(v) << ")";
}

} // namespace
