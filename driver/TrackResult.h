#pragma once

#include <cstdint>

// One track's results of one pass, as the meters and the true-peak measurement report them.
// Levels in LUFS (loudness), LU (range) and dBTP (true peak); positions in frames from the
// start of the pass. Every level starts at -70, so nothing at or below -70 is ever a maximum.
struct TrackResult
{
    float maxMomentary = -70.0f;
    int32_t maxMomentaryPos = 0;
    float maxShortTerm = -70.0f;
    int32_t maxShortTermPos = 0;
    float integrated = -70.0f;
    float loudnessRange = -70.0f;
    float maxTruePeak = -70.0f;
    int32_t maxTruePeakPos = 0;

    void Reset() { *this = TrackResult(); }
};
