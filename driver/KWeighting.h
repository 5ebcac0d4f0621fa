#pragma once

class LoudnessMeter;

// The two K-weighting stages over one block of every channel of a track, the channels side by
// side in pairs of double-precision lanes and both stages in one pass over the block, so that
// the channels' and stages' chains of dependent roundings run at the same time. Each channel's
// result is bit for bit what SignalMath::FilterBlock gives through the meter's coefficients
// and histories, stage 1 then stage 2: every sum keeps its order of terms, each product taken in
// double precision, the running sum rounded to single precision after every term. The meter's
// histories advance as FilterBlock advances them.
//
//     KWeighting::Weigh(meter, 2, blocks, 239, stage1, weighted);
//
// The caller guarantees: channels from 1 to the meter's channel count; blocks[c], stage1[c]
// and weighted[c] each hold n >= 1 floats and do not overlap.
class KWeighting
{
public:
    static void Weigh(LoudnessMeter& meter, int channels, const float* const* blocks, int n,
                      float* const* stage1, float* const* weighted);
};
