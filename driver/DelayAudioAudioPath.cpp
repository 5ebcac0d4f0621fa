#include "driver/DelayAudio.h"

#include "driver/ResultCallbacks.h"
#include "interface/PlenioInterface.h"
#include "interface/PluginException.h"
#include "interface/Records.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// What stays the same for every frame of one delivered unit, worked out once per unit so that
// the frame loops only read it.
struct DelayAudio::UnitPlan
{
    DeliveryMode mode;
    int32_t channelCount; // channels read from the unit: the agreed count, at most 64
    int32_t firstMapped;  // the first channel that a track covers, -1 when none does
    std::array<int32_t, PLENIO_PCM_SLOTS> track;    // per channel: its track, -1 for none
    std::array<int32_t, PLENIO_PCM_SLOTS> position; // per channel: its position in the track
};

namespace
{

constexpr double kPcmScale = 32767.0;

float PcmToFloat(int16_t value)
{
    return static_cast<float>(double(value) / kPcmScale);
}

// Rounds to the nearest step (halves away from zero) rather than truncating, so that every
// 16-bit value that came in unchanged goes out unchanged, -32768 included. NaN, which only
// absurd gains can make, goes out as silence.
int16_t FloatToPcm(float v)
{
    const double scaled = double(v) * kPcmScale;
    if (std::isnan(scaled))
        return 0;
    return static_cast<int16_t>(std::round(std::min(32767.0, std::max(-32768.0, scaled))));
}

// Sample i of channel c; the host guarantees frameCount samples at the channel's stride.
int16_t SampleAt(const PcmUnit& unit, int32_t c, int32_t i)
{
    return unit.channelData[c][std::ptrdiff_t(i) * unit.channelStride[c]];
}

// Frame counts stop at the largest int32 rather than overflow.
int32_t AddFrames(int32_t counter, int32_t frames)
{
    const int32_t largest = std::numeric_limits<int32_t>::max();
    return counter > largest - frames ? largest : counter + frames;
}

// Room for extra more samples, growing geometrically so that the units of a pass cause only a
// handful of allocations.
void ReserveMore(std::vector<float>& samples, size_t extra)
{
    const size_t needed = samples.size() + extra;
    if (needed > samples.capacity())
        samples.reserve(std::max(needed, 2 * samples.capacity()));
}

// 20 log10 of a linear peak, in dBTP: log10 of the widened value rounded to single, then the
// product with 20 rounded to single.
float ToDbtp(float peak)
{
    const float lg = static_cast<float>(std::log10(double(peak)));
    return static_cast<float>(20.0 * double(lg));
}

// The limiter's gain for one frame whose largest true peak over the track's channels is peak.
// A frame without any peak leaves the detector as it stands but still takes the gain it holds:
// the delay line may carry up to 95 frames of louder signal, which must leave limited. Before
// the detector has ever run that gain is exactly 1.
float LimiterFrameGain(TruePeakLimiter& limiter, float peak)
{
    if (peak != 0.0f)
    {
        limiter.ToDecibels(peak, 0);
        limiter.ComputeGain(limiter.LevelDb(0), 0);
        limiter.ComputeReduction(0);
        limiter.Detect(limiter.ReductionDb(0), 0);
    }
    limiter.ComputeControl(0);
    limiter.ComputeLinearGain(0);
    return limiter.Gain(0);
}

} // namespace

void DelayAudio::DeliverPcmUnit(PcmUnit* unit, int32_t* outputReady)
{
    DeliveryMode mode;
    {
        // Released when this scope ends, on every path; a host unit without a release
        // function is left alone.
        InfoBufferGuard<PcmUnit> delivered(unit);
        RefuseOutsidePass();
        if (outputReady == nullptr)
            throw PluginException(3, "No output flag");
        mode = ModeOfPass();
        if (mode == DeliveryMode::Processing)
            CheckGainsDecided();
        if (unit != nullptr)
            CheckDeliveredUnit(*unit);

        if (mode == DeliveryMode::Analysis)
            *outputReady = 0;
        if (unit == nullptr)
            return;
        const UnitPlan plan = PlanUnit(mode);
        ReserveBuffers(plan, unit->frameCount);
        ConsumeUnit(*unit, plan);
    }
    if (mode != DeliveryMode::Analysis)
        *outputReady = 1;
}

void DelayAudio::FetchPcmUnit(PcmUnit** out, int32_t* more)
{
    RefuseOutsidePass();
    if (out == nullptr || more == nullptr)
        throw PluginException(3, "No place for the fetched unit");
    const auto channels = static_cast<int32_t>(channelOutput.size());
    const size_t queued = channelOutput.front().size();
    if (queued > size_t(std::numeric_limits<int32_t>::max()))
        throw PluginException(3, "More output queued than one unit can hold");
    const auto frames = static_cast<int32_t>(queued);

    // Every array is made before any queue is emptied, so running out of memory loses nothing.
    InfoBufferGuard<PcmUnit> unit = NewPcmUnit();
    for (int32_t c = 0; c < channels; ++c)
        NewPcmChannel(*unit.Get(), c, frames);
    for (int32_t c = 0; c < channels; ++c)
    {
        std::vector<float>& output = channelOutput[static_cast<size_t>(c)];
        int16_t* samples = unit.Get()->channelData[c];
        for (int32_t j = 0; j < frames; ++j)
            samples[j] = FloatToPcm(output[static_cast<size_t>(j)]);
        output.clear();
    }
    unit.Get()->frameCount = frames;
    *out = unit.HandOver();
    *more = 0;
}

void DelayAudio::RefuseOutsidePass() const
{
    if (!sequenceRunning || !passRunning)
        throw PluginException(3, "Audio outside a started sequence and pass");
}

DelayAudio::DeliveryMode DelayAudio::ModeOfPass() const
{
    if (numberOfPasses != 2)
        return DeliveryMode::OnePass;
    return passIndex == 0 ? DeliveryMode::Analysis : DeliveryMode::Processing;
}

// The gains and limiting choices come from the end of an analysis pass; without them (a
// processing pass that no analysis pass preceded) there is nothing to process with.
void DelayAudio::CheckGainsDecided() const
{
    if (trackGains.size() != results.size() || trackNeedsLimiter.size() != results.size())
        throw PluginException(3, "Processing pass without decided gains");
}

void DelayAudio::CheckDeliveredUnit(const PcmUnit& unit) const
{
    if (unit.frameCount < 0)
        throw PluginException(3, "Unit with a negative frame count");
    for (size_t c = 0; c < channelBlocks.size(); ++c)
        if (unit.channelData[c] == nullptr)
            throw PluginException(3, "Unit without samples for a used channel");
}

// The buffers exist from the sequence start with one entry per agreed channel (1 to 64), and
// the configuration cannot change while the sequence runs.
DelayAudio::UnitPlan DelayAudio::PlanUnit(DeliveryMode mode) const
{
    UnitPlan plan{};
    plan.mode = mode;
    plan.channelCount = static_cast<int32_t>(channelBlocks.size());
    plan.firstMapped = -1;
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        int32_t position = -1;
        int32_t track = -1;
        if (LookupChannel(c, &position, &track) && plan.firstMapped < 0)
            plan.firstMapped = c;
        plan.track[static_cast<size_t>(c)] = track;
        plan.position[static_cast<size_t>(c)] = position;
    }
    return plan;
}

// All growth happens here, once per unit: the frame loops then only append into reserved room.
void DelayAudio::ReserveBuffers(const UnitPlan& plan, int32_t frames)
{
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        const auto index = static_cast<size_t>(c);
        if (plan.track[index] >= 0)
            channelBlocks[index].reserve(static_cast<size_t>(blockSize));
        if (plan.mode != DeliveryMode::Analysis)
            ReserveMore(channelOutput[index], static_cast<size_t>(frames));
    }
}

// Frames run in stretches that end where the blocks in progress become full. Every channel
// handles the frames of a stretch in order and the full blocks are measured at its end, channel
// by channel, which gives exactly the results of going frame by frame.
void DelayAudio::ConsumeUnit(const PcmUnit& unit, const UnitPlan& plan)
{
    const int32_t frames = unit.frameCount;
    for (int32_t done = 0; done < frames;)
    {
        int32_t count = frames - done;
        bool completesBlock = false;
        if (plan.firstMapped >= 0)
        {
            const size_t fill = channelBlocks[static_cast<size_t>(plan.firstMapped)].size();
            const int32_t room = blockSize - static_cast<int32_t>(fill);
            if (count >= room)
            {
                count = room;
                completesBlock = true;
            }
        }
        if (plan.mode == DeliveryMode::Processing)
            ProcessInput(unit, plan, done, count);
        else
            CollectInput(unit, plan, done, count);
        if (completesBlock)
            MeasureBlocks(plan, AddFrames(frameCounter, count - 1));
        frameCounter = AddFrames(frameCounter, count);
        done += count;
    }
}

// Analysis and one-pass modes: mapped channels collect their blocks; in one-pass mode every
// channel also queues its samples unchanged.
void DelayAudio::CollectInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first,
                              int32_t count)
{
    const bool queueOutput = plan.mode == DeliveryMode::OnePass;
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        const auto index = static_cast<size_t>(c);
        const bool mapped = plan.track[index] >= 0;
        for (int32_t i = first; i < first + count; ++i)
        {
            const float x = PcmToFloat(SampleAt(unit, c, i));
            if (queueOutput)
                channelOutput[index].push_back(x);
            if (mapped)
                channelBlocks[index].push_back(x);
        }
    }
}

// Processing mode. A track's channels are consecutive and start at its position 0, so walking
// the channels meets each track whole; tracks are independent of each other within a frame.
void DelayAudio::ProcessInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first,
                              int32_t count)
{
    for (int32_t c = 0; c < plan.channelCount;)
    {
        const int32_t track = plan.track[static_cast<size_t>(c)];
        if (track < 0)
        {
            std::vector<float>& output = channelOutput[static_cast<size_t>(c)];
            for (int32_t i = first; i < first + count; ++i)
                output.push_back(PcmToFloat(SampleAt(unit, c, i)));
            ++c;
            continue;
        }
        if (trackNeedsLimiter[static_cast<size_t>(track)])
            LimitTrack(unit, track, c, first, count);
        else
            GainTrack(unit, track, c, first, count);
        c += trackChannelCounts[static_cast<size_t>(track)];
    }
}

void DelayAudio::GainTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                           int32_t count)
{
    const auto t = static_cast<size_t>(track);
    const double gain = trackGains[t];
    for (int32_t c = firstChannel; c < firstChannel + trackChannelCounts[t]; ++c)
        for (int32_t i = first; i < first + count; ++i)
            AppendOutput(c, static_cast<float>(double(PcmToFloat(SampleAt(unit, c, i))) * gain));
}

// Frame by frame: every channel's gained sample enters the limiter, the largest true peak of
// the track's channels gives one gain, and that gain multiplies what leaves the delay lines.
void DelayAudio::LimitTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                            int32_t count)
{
    const auto t = static_cast<size_t>(track);
    TruePeakLimiter& limiter = *limiters[t];
    const TruePeakMeter& meter = *truePeakMeters[t];
    const PhaseEntry* phases = meter.GetPhaseTable();
    const int phaseCount = meter.GetPhaseCount();
    const double gain = trackGains[t];
    const int channels = trackChannelCounts[t]; // 1, 2 or 6: a track lies within one group
    std::array<float, kGroupChannels> peaks{};

    for (int32_t i = first; i < first + count; ++i)
    {
        for (int k = 0; k < channels; ++k)
        {
            const float x = PcmToFloat(SampleAt(unit, firstChannel + k, i));
            const auto s = static_cast<float>(double(x) * gain);
            limiter.PushPeakHistory(s, k);
            limiter.PushDelay(s, k);
            float peak = limiter.TruePeak(k, phaseCount, phases);
            dsp.AbsInPlace(&peak, 1);
            peaks[static_cast<size_t>(k)] = peak;
        }
        const float frameGain = LimiterFrameGain(limiter, dsp.MaxValue(peaks.data(), channels));
        for (int k = 0; k < channels; ++k)
            AppendOutput(firstChannel + k,
                         static_cast<float>(double(limiter.Delayed(k)) * frameGain));
    }
}

// A processed sample is returned and measured again like the input.
void DelayAudio::AppendOutput(int32_t channel, float y)
{
    channelOutput[static_cast<size_t>(channel)].push_back(y);
    channelBlocks[static_cast<size_t>(channel)].push_back(y);
}

void DelayAudio::MeasureBlocks(const UnitPlan& plan, int32_t position)
{
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        const auto index = static_cast<size_t>(c);
        if (plan.track[index] >= 0)
            MeasureBlock(c, plan.track[index], plan.position[index], position);
    }
}

// One full block of a channel: K-weighted into the meter's windows, and its true peak, taken
// over the oversampled unweighted block, reported as a maximum candidate. The work buffers are
// shared by every channel, since blocks are measured one at a time.
void DelayAudio::MeasureBlock(int32_t channel, int32_t track, int32_t positionInTrack,
                              int32_t position)
{
    const auto t = static_cast<size_t>(track);
    LoudnessMeter& meter = *loudnessMeters[t];
    TruePeakMeter& peakMeter = *truePeakMeters[t];
    std::vector<float>& block = channelBlocks[static_cast<size_t>(channel)];
    const float* x = block.data();
    const int n = blockSize;

    const StageCoefficients stage1 = meter.GetStage1Coefficients();
    IirState state1 = meter.GetStage1State(positionInTrack);
    dsp.FilterBlock(x, n, stage1.a, 3, stage1.b, 3, work1.get(), &state1);
    const StageCoefficients stage2 = meter.GetStage2Coefficients();
    IirState state2 = meter.GetStage2State(positionInTrack);
    dsp.FilterBlock(work1.get(), n, stage2.a, 3, stage2.b, 3, work2.get(), &state2);
    meter.FeedMomentary(positionInTrack, work2.get(), n, position);
    meter.FeedShortTerm(positionInTrack, work2.get(), n, position);

    dsp.Upsample(x, n, peakMeter.GetPhaseTable(), peakMeter.GetPhaseCount(), work3.get(),
                 peakMeter.GetTaps(positionInTrack));
    const int upsampled = peakMeter.GetOversampling() * n;
    dsp.AbsInPlace(work3.get(), upsampled);
    OnMaxTruePeak(ToDbtp(dsp.MaxValue(work3.get(), upsampled)), position, track, this);
    block.clear();
}
