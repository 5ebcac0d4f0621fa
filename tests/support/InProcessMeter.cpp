/*
 * Drives a DelayAudio instance directly, without the exported functions, over units that borrow
 * the programme's own arrays, then reads the first track's results. NeedsLimiter recomputes the
 * limiter decision from such levels.
 */
#include "tests/support/InProcessMeter.h"

#include "driver/DelayAudio.h"
#include "tests/support/CountedRecords.h"

#include <algorithm>

namespace
{

// Release function for borrowed units: the samples belong to the programme and the unit lives on
// the caller's stack, so nothing is freed.
int32_t KeepSamples(PcmUnit*)
{
    return 0;
}

// A unit over frames first .. first + count of the programme's own arrays.
PcmUnit UnitOver(const Channels& channels, size_t first, size_t count)
{
    PcmUnit unit{};
    unit.release = KeepSamples;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        // The plug-in only reads delivered samples.
        unit.channelData[c] = const_cast<int16_t*>(channels[c].data() + first);
        unit.channelStride[c] = 1;
    }
    unit.frameCount = static_cast<int32_t>(count);
    return unit;
}

} // namespace

Levels InProcessLevels(const Programme& programme)
{
    DelayAudio audio;
    audio.SetParameter(ParameterXml(1, programme.layoutCode, "", "in-process").c_str());
    audio.SetInputInfo(CountedInfoBuffer(
        PcmFormatChunk(programme.sampleRate, static_cast<int32_t>(programme.channels.size()))));
    audio.StartSequence();
    const int32_t pass = 0;
    audio.StartPass(&pass);
    const size_t frames = programme.channels[0].size();
    for (size_t first = 0; first < frames; first += kJobUnitFrames)
    {
        PcmUnit unit =
            UnitOver(programme.channels, first, std::min(kJobUnitFrames, frames - first));
        int32_t ready = 0;
        audio.DeliverPcmUnit(&unit, &ready);
        PcmUnit* returned = nullptr;
        int32_t more = 0;
        audio.FetchPcmUnit(&returned, &more);
        // Each delivered unit is fetched back and released at once; the output is not kept.
        returned->release(returned);
    }
    const TrackResult& result = *audio.ResultOfTrack(0);
    return {result.integrated, result.loudnessRange, result.maxTruePeak};
}

bool NeedsLimiter(const Levels& analysis, double targetLoudness)
{
    // E.g. a track at -30 LUFS with a -1 dBTP peak and a target of -23 is raised 7 dB, to 6 dBTP,
    // which is then compared with kJobMaxTruePeak.
    return analysis.truePeak + (targetLoudness - analysis.integrated) > kJobMaxTruePeak;
}
