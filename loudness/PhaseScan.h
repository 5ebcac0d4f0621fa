#pragma once

#include "loudness/PhaseEntry.h"

// One interpolation phase evaluated at every frame of a run of frames, the frames side by side
// in pairs of double-precision lanes. Each value is bit for bit what the limiter's own
// evaluation of that phase gives on the frame's history (TruePeakLimiter::TruePeak): the
// coefficients in their order, coefficient k multiplying the k-th newest sample, each product
// taken in double precision and the running sum, from 0, rounded to single precision after
// every term; a phase with more coefficients than the history uses only as many as it has.
//
//     PhaseScan::Evaluate(phases[0], line, 16, values);  // values[i]: frame i
//
// line holds the kHistory - 1 samples before the run, oldest first, then the run's frames, so
// that frame i's newest sample is line[kHistory - 1 + i]. The caller guarantees 1 <= frames and
// that values holds frames floats.
class PhaseScan
{
public:
    static constexpr int kHistory = 12; // TruePeakLimiter::kHistoryLength

    static void Evaluate(const PhaseEntry& phase, const float* line, int frames, float* values);
};
