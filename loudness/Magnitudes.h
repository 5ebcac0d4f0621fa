#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

// Magnitudes of samples and bounds on them, as the true-peak meter's block skipping and the
// limiter's stretch shortcuts take them. A shortcut may only stand in for the full evaluation,
// so each helper follows, NaN included, the rule of the step it stands for or stands beside:
//
//   helper            stands for                                  a NaN sample
//   Magnitude         SignalMath::AbsInPlace on one sample        stays NaN
//   RaiseToLargest    SignalMath::MaxValue run on from m          never replaces m
//   LargestMagnitude  AbsInPlace, then MaxValue, over n samples   counts only in first place
//   MagnitudeBound    an upper bound on every magnitude           gives NaN
//   LargerOrNaN       the larger of two such bounds               gives NaN
//
// The first three reproduce the full evaluation bit for bit. The last two are bounds: a NaN
// bound fails every comparison it is put to, so a stretch with a NaN in it is never skipped
// and its values go through the full evaluation.
namespace Magnitudes
{

// A sample made absolute as SignalMath::AbsInPlace makes it: negatives negated, the rest kept.
inline float Magnitude(float v)
{
    return v < 0.0f ? -v : v;
}

// Raises m to each larger magnitude of n samples, as SignalMath::MaxValue runs over them.
inline void RaiseToLargest(float& m, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float v = Magnitude(x[i]);
        if (v > m)
            m = v;
    }
}

// The largest magnitude of n >= 1 samples, exactly what making them absolute in place and then
// taking their maximum gives.
inline float LargestMagnitude(const float* x, int n)
{
    float m = Magnitude(x[0]);
    RaiseToLargest(m, x + 1, n - 1);
    return m;
}

// The larger of two bounds.
inline float LargerOrNaN(float a, float b)
{
    return a != a || a > b ? a : b;
}

// The largest magnitude of n samples (0 for none). Magnitudes order as their bit patterns with
// the sign cleared, every NaN above infinity, so the search runs on integers.
inline float MagnitudeBound(const float* x, int n)
{
    constexpr int32_t kInfinity = 0x7F800000;
    int32_t largest = 0;
    for (int i = 0; i < n; ++i)
    {
        int32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        largest = std::max(largest, bits & 0x7FFFFFFF);
    }
    if (largest > kInfinity)
        return std::numeric_limits<float>::quiet_NaN();
    float m;
    std::memcpy(&m, &largest, sizeof m);
    return m;
}

} // namespace Magnitudes
