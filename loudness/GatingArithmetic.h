#pragma once

#include <cmath>
#include <cstddef>

// The single-precision steps of a power mean of levels, shared by the gating's fast path and
// its plain form so that both round alike: each step in double precision, rounded to single
// precision where it is stored, a running sum after every term.

// 10^(level / 10).
inline float PowerOf(float level)
{
    const float e = static_cast<float>(double(level) / 10.0);
    return static_cast<float>(std::pow(10.0, double(e)));
}

// One term added to a running sum.
inline float Plus(float sum, float term)
{
    return static_cast<float>(double(sum) + term);
}

// lg of the mean of n powers whose running sum is s.
inline float Log10Mean(float s, std::size_t n)
{
    const float mean = static_cast<float>(double(s) / double(n));
    return static_cast<float>(std::log10(double(mean)));
}
