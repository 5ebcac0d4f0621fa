#include "loudness/GateList.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace
{

// One step of a gating sequence: a value to gate, or a clear of the counted values.
struct Step
{
    bool clear;
    float value;
    std::optional<float> reported; // the new result, or none
};

Step Add(float value, float reported)
{
    return {false, value, reported};
}

Step AddUnreported(float value)
{
    return {false, value, std::nullopt};
}

Step Clear()
{
    return {true, 0.0f, std::nullopt};
}

enum class Result
{
    Integrated,
    Range
};

TEST(GateList, GatingExamples)
{
    struct Case
    {
        const char* name;
        Result result;
        std::vector<Step> steps;
        double tolerance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"the newest value counts twice",
         Result::Integrated,
         {Add(-20.0f, -20.0f), Add(-30.0f, -23.98f)},
         0.005},
        {"range of the newest value doubled",
         Result::Range,
         {Add(-20.0f, 0.0f), Add(-30.0f, 10.0f)},
         0.0},
        {"-70 itself is not counted",
         Result::Integrated,
         {AddUnreported(-70.0f), Add(-69.0f, -69.0f)},
         1e-4},
        {"silence and NaN are not counted",
         Result::Integrated,
         {AddUnreported(-inf), AddUnreported(nan), Add(-30.0f, -30.0f)},
         1e-4},
        {"below the relative gate: nothing reported, but the gate moves",
         Result::Integrated,
         {Add(-20.0f, -20.0f), AddUnreported(-40.0f), Add(-20.0f, -20.0f)},
         1e-4},
        {"the range's relative gate lies 20 LU down",
         Result::Range,
         {Add(-20.0f, 0.0f), Add(-35.0f, 15.0f)},
         1e-4},
        {"below the range's relative gate",
         Result::Range,
         {Add(-20.0f, 0.0f), AddUnreported(-50.0f), Add(-30.0f, 10.0f)},
         1e-4},
        // The relative gate moves past a value counted earlier, down and then up: every value
        // then above the gate counts, not only those it had passed when they came. Powers
        // 10^(v/10): -20: 0.01, -35: 0.000316, -28: 0.001585, -10: 0.1.
        //   -20: gate -30; gated -20 twice: -20.
        //   -35: gate 10 lg((0.01 + 0.000316) / 2) - 10 = -32.875, above -35: nothing reported.
        //   -28: gate 10 lg(0.011901 / 3) - 10 = -34.015; gated -20, -28 and -28 again:
        //        10 lg((0.01 + 2 * 0.001585) / 3) = -23.5754.
        //   -28: gate 10 lg(0.013486 / 4) - 10 = -34.722; gated -20, two -28 and -28 again:
        //        10 lg((0.01 + 3 * 0.001585) / 4) = -24.3313.
        //   -28: gate 10 lg(0.015071 / 5) - 10 = -35.208, now below -35; gated -20, -35, three
        //        -28 and -28 again: 10 lg((0.01 + 0.000316 + 4 * 0.001585) / 6) = -25.5659
        //        (-24.8573 with -35 left out).
        //   -10: gate 10 lg(0.115071 / 6) - 10 = -27.172, now above -35 and every -28; gated
        //        -20 and -10 twice: 10 lg((0.01 + 2 * 0.1) / 3) = -11.5490 (-15.1252 with -35
        //        and the -28s kept).
        {"the relative gate moves past earlier values",
         Result::Integrated,
         {Add(-20.0f, -20.0f), AddUnreported(-35.0f), Add(-28.0f, -23.5754f),
          Add(-28.0f, -24.3313f), Add(-28.0f, -25.5659f), Add(-10.0f, -11.5490f)},
         1e-3},
        {"a clear forgets what came before",
         Result::Integrated,
         {Add(-20.0f, -20.0f), Clear(), Add(-30.0f, -30.0f), Add(-30.0f, -30.0f)},
         1e-4},
        {"a clear forgets the range's values",
         Result::Range,
         {Add(-20.0f, 0.0f), Add(-30.0f, 10.0f), Clear(), Add(-25.0f, 0.0f)},
         0.0},
    };
    for (const Case& c : cases)
    {
        GateList gate;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& step = c.steps[i];
            if (step.clear)
            {
                gate.ClearBlocks();
                continue;
            }
            const BlockValue value{step.value, static_cast<int>(i)};
            const bool reported = c.result == Result::Integrated ? gate.AddForIntegrated(value)
                                                                 : gate.AddForRange(value);
            ASSERT_EQ(reported, step.reported.has_value()) << c.name << ", step " << i;
            if (reported)
            {
                EXPECT_NEAR(gate.Result(), *step.reported, c.tolerance) << c.name << ", step " << i;
            }
        }
    }
}

// Passages of 40 values, alternately loud (-12 to -24 LUFS) and quiet (-30 to -66), each value
// drawn at random within its passage's span: the relative gates, 10 and 20 LU below the power
// mean, keep moving past values counted earlier, down in the quiet passages and up in the loud.
std::vector<float> SwingingLevels(int count)
{
    std::vector<float> levels;
    unsigned state = 12345u;
    for (int i = 0; i < count; ++i)
    {
        state = state * 1103515245u + 12345u;
        const float share = static_cast<float>((state >> 8) % 1000) / 1000.0f;
        const bool loud = (i / 40) % 2 == 0;
        levels.push_back(loud ? -12.0f - 12.0f * share : -30.0f - 36.0f * share);
    }
    return levels;
}

// The carried sums give the plain form's relative gate and result at every update, bit for bit,
// as the gate moves past earlier values and after a clear. Every update is checked in any build
// (a difference aborts), so leaving out the summing afresh after such a move fails here.
TEST(GateList, CarriedSumsMatchThePlainFormAsTheGateCrossesEarlierValues)
{
    const std::vector<std::vector<float>> cases = {
        {-20.0f, -35.0f, -28.0f, -28.0f, -28.0f, -10.0f}, // worked out by hand above
        SwingingLevels(400),
    };
    for (const std::vector<float>& levels : cases)
    {
        GateList integrated, range;
        for (std::size_t i = 0; i < levels.size(); ++i)
        {
            if (i == 200)
            {
                integrated.ClearBlocks();
                range.ClearBlocks();
            }
            const BlockValue value{levels[i], static_cast<int>(i)};
            integrated.AddForIntegrated(value);
            integrated.CheckIntegratedPlainly();
            range.AddForRange(value);
            range.CheckRangePlainly();
        }
    }
}

TEST(GateList, ConstantLevelDriftsOnlyBySingleRounding)
{
    GateList integrated, range;
    for (int i = 1; i <= 60; ++i)
    {
        ASSERT_TRUE(integrated.AddForIntegrated({-23.0f, 0}));
        ASSERT_TRUE(range.AddForRange({-23.0f, 0}));
        EXPECT_EQ(integrated.Result(), i < 60 ? -23.0f : -22.999996f) << i;
        EXPECT_EQ(range.Result(), 0.0f) << i;
    }
}

TEST(GateList, RangeIndexes)
{
    struct Case
    {
        std::size_t n, lower, upper;
    };
    const Case cases[] = {
        {2, 1, 1},
        {3, 1, 2},
        {11, 2, 10},
        {21, 3, 20},
        {101, 11, 96},
        {1103781, 110379, 1048592}, // still the integer form
        {1103782, 110379, 1048593}, // single-precision rounding lifts the upper index
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GateList::RangeIndex(c.n, 10), c.lower) << c.n;
        EXPECT_EQ(GateList::RangeIndex(c.n, 95), c.upper) << c.n;
    }
}

TEST(GateList, RangeOfElevenIsTheLargestLessTheThirdSmallest)
{
    // -30 to -21 with the newest, -21, doubled: sorted -30, -29, -28, ..., -22, -21, -21.
    GateList gate;
    for (int level = -30; level <= -21; ++level)
        ASSERT_TRUE(gate.AddForRange({static_cast<float>(level), 0}));
    EXPECT_EQ(gate.Result(), 7.0f);
}

} // namespace
