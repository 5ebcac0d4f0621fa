#pragma once

// What a meter reads over one track: integrated loudness in LUFS, loudness range in LU and
// the largest true peak of its channels in dBTP.
struct Levels
{
    double integrated = 0.0;
    double range = 0.0;
    double truePeak = 0.0;
};
