#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The conversions between the interface's 16-bit samples and the audio path's floats in their
// plainest form, for tests to hold the audio path's own conversions against.

// value / 32767, the quotient taken in double precision and stored in single precision.
inline float DividedByFullScale(int16_t value)
{
    return static_cast<float>(double(value) / 32767.0);
}

// v * 32767 in double precision, clamped to the 16-bit range and rounded to the nearest step,
// halves away from zero, so that a sample that came in unchanged goes out unchanged; NaN goes
// out as silence.
inline int16_t RoundedToPcm(float v)
{
    const double scaled = double(v) * 32767.0;
    if (std::isnan(scaled))
        return 0;
    return static_cast<int16_t>(std::round(std::min(32767.0, std::max(-32768.0, scaled))));
}
