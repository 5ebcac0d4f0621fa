#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The conversions of samples between the host's 16-bit PCM and the audio path's floats.

// value / 32767, the quotient taken in double precision and stored in single precision. The
// product with the reciprocal gives the same float for every one of the 65,536 values (the
// tests check each), and needs no division.
inline float PcmToFloat(int16_t value)
{
    constexpr double kReciprocal = 1.0 / 32767.0;
    return static_cast<float>(double(value) * kReciprocal);
}

// v * 32767 in double precision, clamped to the 16-bit range and rounded to the nearest step,
// halves away from zero, so that every 16-bit value that came in unchanged goes out unchanged,
// -32768 included. NaN, which only absurd gains can make, goes out as silence. The halves are
// told by the fraction beside the truncated value, which the subtraction gives exactly: what
// std::round gives, without a call.
inline int16_t FloatToPcm(float v)
{
    const double scaled = double(v) * 32767.0;
    if (std::isnan(scaled))
        return 0;
    const double clamped = std::min(32767.0, std::max(-32768.0, scaled));
    const int whole = static_cast<int>(clamped);
    const double fraction = clamped - whole;
    return static_cast<int16_t>(whole + int(fraction >= 0.5) - int(fraction <= -0.5));
}
