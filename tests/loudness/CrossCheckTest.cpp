#include "loudness/CrossCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A fast path that differs from its plain form by a single bit stops the run, saying what
// differed, by how much and over how many values.
TEST(CrossCheckDeathTest, ADifferenceOfOneBitAbortsNamingBothValues)
{
    const float plain = -30.0f;
    const float fast = std::nextafter(plain, 0.0f);
    CrossCheck::ExpectSame("GateList relative gate", plain, plain, 3);
    EXPECT_DEATH(CrossCheck::ExpectSame("GateList relative gate", fast, plain, 3),
                 "GateList relative gate: the fast path gives -29.9999981 .*, the plain form -30 "
                 ".*, over 3 values");
    EXPECT_DEATH(CrossCheck::ExpectSame("zero", 0.0f, -0.0f, 1), "zero");
}

} // namespace
