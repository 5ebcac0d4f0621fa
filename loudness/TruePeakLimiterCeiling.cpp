#include "loudness/TruePeakLimiter.h"

#include <algorithm>
#include <iterator>

// After an idle stretch no frame in the delay line can pass the ceiling, whatever the slots
// held before. The frame written now takes the slot of the one that has just left the delay line,
// which, if the queue still holds it, is the queue's first. A later frame that reads as much or
// more above the ceiling outlasts every earlier one it passes, so they leave the queue; a frame
// under the ceiling never joins it.
void TruePeakLimiter::CeilingExcess::Push(float excessDb)
{
    if (count == 0)
        std::fill(std::begin(excess), std::end(excess), kNoLevel);
    const int slot = oldest;
    if (count > 0 && queue[head] == slot)
    {
        head = head + 1 == kDelayLength ? 0 : head + 1;
        --count;
    }
    excess[slot] = excessDb;
    excess[slot + kDelayLength] = excessDb;
    oldest = slot + 1 == kDelayLength ? 0 : slot + 1;
    if (!(excessDb > 0.0f))
        return;
    while (count > 0 && excess[queue[(head + count - 1) % kDelayLength]] <= excessDb)
        --count;
    queue[(head + count) % kDelayLength] = slot;
    ++count;
}

// The oldest frame's sample is in the histories of the frame itself and of the
// kHistoryLength - 1 frames after it.
float TruePeakLimiter::CeilingExcess::OfLeavingFrame() const
{
    const float* first = excess + oldest;
    return *std::max_element(first, first + kHistoryLength);
}

// The detector takes takenOff dB off the frame leaving the delay line; the frames whose
// histories hold it are looked at one by one only when one of the frames in the delay line
// reads more above the ceiling than that.
float TruePeakLimiter::GainUnderCeiling(float gain, float excess, float takenOff)
{
    ceilingExcess.Push(MayPassCeiling(excess, takenOff) ? excess : kNoLevel);
    if (ceilingExcess.Largest() <= takenOff)
        return gain;
    const float leaving = ceilingExcess.OfLeavingFrame();
    if (leaving <= takenOff)
        return gain;
    return LinearGain(-leaving);
}
