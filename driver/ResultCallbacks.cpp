/*
 * Routes each meter report to the TrackResult of its track inside the owning DelayAudio, which
 * ResultOfTrack looks up. The maximum callbacks keep the largest value and its position, while
 * integrated loudness and loudness range are overwritten by each report, so the last one wins.
 * ProcessMeterCallbacks fills one table through InitMeterCallbacks the first time it is called and
 * then hands out that same table.
 */
#include "driver/ResultCallbacks.h"

#include "driver/DelayAudio.h"

namespace
{

TrackResult* ResultOf(void* owner, int trackIndex)
{
    // A null owner gives null, and every callback then does nothing; a null track result is
    // skipped the same way.
    return owner ? static_cast<DelayAudio*>(owner)->ResultOfTrack(trackIndex) : nullptr;
}

void KeepMaximum(float value, int pos, float& maximum, int32_t& maximumPos)
{
    // A NaN value fails this comparison, so it never replaces a maximum.
    if (value > maximum)
    {
        maximum = value;
        maximumPos = pos;
    }
}

} // namespace

void OnMaxMomentary(float value, int pos, int trackIndex, void* owner)
{
    if (TrackResult* r = ResultOf(owner, trackIndex))
        KeepMaximum(value, pos, r->maxMomentary, r->maxMomentaryPos);
}

void OnMaxShortTerm(float value, int pos, int trackIndex, void* owner)
{
    if (TrackResult* r = ResultOf(owner, trackIndex))
        KeepMaximum(value, pos, r->maxShortTerm, r->maxShortTermPos);
}

// The position is ignored here.
void OnIntegratedLoudness(float value, int, int trackIndex, void* owner)
{
    if (TrackResult* r = ResultOf(owner, trackIndex))
        r->integrated = value;
}

void OnLoudnessRange(float value, int, int trackIndex, void* owner)
{
    if (TrackResult* r = ResultOf(owner, trackIndex))
        r->loudnessRange = value;
}

void OnMaxTruePeak(float value, int pos, int trackIndex, void* owner)
{
    if (TrackResult* r = ResultOf(owner, trackIndex))
        KeepMaximum(value, pos, r->maxTruePeak, r->maxTruePeakPos);
}

MeterCallbacks* InitMeterCallbacks(MeterCallbacks* table)
{
    table->onMomentary = OnMaxMomentary;
    table->onShortTerm = OnMaxShortTerm;
    table->onIntegrated = OnIntegratedLoudness;
    table->onLoudnessRange = OnLoudnessRange;
    return table;
}

const MeterCallbacks& ProcessMeterCallbacks()
{
    static const MeterCallbacks table = []
    {
        // Value-initialising t zeroes any member that InitMeterCallbacks does not set, and the
        // static is then copied from it.
        MeterCallbacks t{};
        return *InitMeterCallbacks(&t);
    }();
    return table;
}
