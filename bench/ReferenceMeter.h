#pragma once

#include "bench/BenchLayout.h"
#include "bench/SyntheticProgramme.h"

#include <cstdint>
#include <vector>

// The peer measurement: libebur128 on every track of a layout, one state per track in the
// mode of integrated loudness, loudness range and true peak, fed the same 16-bit samples in
// the same units, reading momentary and short-term loudness after every unit (every 100 ms
// in units of 4800 frames at 48 kHz) and the programme's results at the end.
class ReferenceMeter
{
public:
    struct TrackResult
    {
        double integrated;    // LUFS
        double loudnessRange; // LU
        double truePeakDb;    // dBTP, the largest of the track's channels
    };
    struct Run
    {
        double seconds; // processor time spent inside libebur128
        std::vector<TrackResult> tracks;
    };

    ReferenceMeter(const BenchLayout& layout, int sampleRate);

    // Measures frames frames of the programme, from its first frame, in units of unitFrames.
    // Throws std::runtime_error when libebur128 fails.
    Run Measure(SyntheticProgramme& programme, int64_t frames, int unitFrames) const;

private:
    BenchLayout layout;
    int sampleRate;
};
