/*
 * Copies the four K-weighting history rings of each channel out of a meter into one flat vector,
 * pushes them back into a meter later, or fills them with zeros. Keep and Restore walk the rings
 * in the order RingsOf gives (stage 1 inputs, stage 1 outputs, stage 2 inputs, stage 2 outputs),
 * channel by channel. Restore takes each ring's length from the meter it writes to, so each ring
 * must have the size it had when Keep read it.
 */
#include "driver/KWeightingHistories.h"

#include "loudness/LoudnessMeter.h"

#include <array>
#include <utility>

namespace
{

// The four rings of a channel, in the order the values are kept.
std::array<RingBuffer*, 4> RingsOf(const LoudnessMeter& meter, int channel)
{
    const IirState stage1 = meter.GetStage1State(channel);
    const IirState stage2 = meter.GetStage2State(channel);
    return {stage1.inputs, stage1.outputs, stage2.inputs, stage2.outputs};
}

} // namespace

void KWeightingHistories::Keep(const LoudnessMeter& meter, int channels)
{
    // Filled locally and moved in only at the end, so a failed allocation leaves the previous copy
    // and channel count as they were.
    std::vector<float> kept;
    for (int c = 0; c < channels; ++c)
        for (const RingBuffer* ring : RingsOf(meter, c))
        {
            const size_t first = kept.size();
            kept.resize(first + static_cast<size_t>(ring->Size()));
            ring->ReadNewestFirst(kept.data() + first, ring->Size());
        }
    values = std::move(kept);
    channelCount = channels;
}

// Pushed oldest first, so that each ring reads newest first as it did.
void KWeightingHistories::Restore(LoudnessMeter& meter) const
{
    const float* next = values.data();
    for (int c = 0; c < channelCount; ++c)
        for (RingBuffer* ring : RingsOf(meter, c))
        {
            for (int k = ring->Size() - 1; k >= 0; --k)
                ring->Push(next[k]);
            next += ring->Size();
        }
}

void KWeightingHistories::Clear(LoudnessMeter& meter, int channels)
{
    for (int c = 0; c < channels; ++c)
        for (RingBuffer* ring : RingsOf(meter, c))
            for (int k = 0; k < ring->Size(); ++k)
                ring->Push(0.0f);
}
