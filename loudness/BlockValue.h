#pragma once

// A single-precision level with the position, in sample frames of the pass, at which it was
// measured. The level is in LUFS or LU, or one channel's weighted mean square while it waits
// to be combined with the other channels of its track.
struct BlockValue
{
    float value = 0.0f;
    int pos = 0;
};
