#pragma once

#include <cstdint>

// A position in a pass as hours, minutes, seconds and a sub-second part.
// subSecond is a video frame number (0 .. rate - 1) when a time-code rate is set,
// otherwise milliseconds (0 .. 999). Hours are not wrapped at 24.
struct TimeCode
{
    int32_t subSecond = 0;
    int32_t seconds = 0;
    int32_t minutes = 0;
    int32_t hours = 0;
};
