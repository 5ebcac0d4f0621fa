#pragma once

#include <vector>

class LoudnessMeter;

// The K-weighting filter histories of every channel of a track as they stood at one moment,
// so that a later pass can start its filters from the same point. The meter hands its
// histories out for the driver to filter through; which point a pass starts from is the
// driver's choice, so the copy is kept here.
//
//     KWeightingHistories start;
//     start.Keep(meter, 2);   // when the analysis ends
//     start.Restore(meter);   // when a processing pass starts
//     KWeightingHistories::Clear(meter, 2);   // every history reads 0, as in a new meter
//
// The caller guarantees: channels is the meter's channel count, and Restore gets the meter
// (or one of the same channel count) that Keep read.
class KWeightingHistories
{
public:
    void Keep(const LoudnessMeter& meter, int channels);
    void Restore(LoudnessMeter& meter) const;
    static void Clear(LoudnessMeter& meter, int channels);

private:
    int channelCount = 0;
    // Ring after ring, channel by channel, stage 1 then stage 2, inputs then outputs; each
    // ring's values newest first.
    std::vector<float> values;
};
