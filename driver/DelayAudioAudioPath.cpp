#include "driver/DelayAudio.h"

#include "driver/KWeighting.h"
#include "driver/PcmConversion.h"
#include "driver/ResultCallbacks.h"
#include "interface/PlenioInterface.h"
#include "interface/PluginException.h"
#include "interface/Records.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace
{

// Where a run of processed samples of one channel goes: its output and its block.
struct OutputRun
{
    float* output = nullptr;
    float* block = nullptr;
    void Put(int32_t i, float y) const
    {
        output[i] = y;
        block[i] = y;
    }
};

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

// n more samples at the end of the array, to be written through the pointer returned; the
// room is there already (ReserveBuffers), so nothing moves.
float* Extend(std::vector<float>& samples, int32_t n)
{
    const size_t size = samples.size();
    samples.resize(size + static_cast<size_t>(n));
    return samples.data() + size;
}

// Room for extra more samples, growing geometrically so that the units of a pass cause only a
// handful of allocations.
void ReserveMore(std::vector<float>& samples, size_t extra)
{
    const size_t needed = samples.size() + extra;
    if (needed > samples.capacity())
        samples.reserve(std::max(needed, 2 * samples.capacity()));
}

} // namespace

// The per-unit work of a delivery: reading the unit, gaining and limiting it, queueing the
// output and measuring every full block. Made for one delivery; it holds nothing of its own.
class AudioPath
{
public:
    using DeliveryMode = DelayAudio::DeliveryMode;
    // What stays the same for every frame of one delivered unit, worked out once per unit so that
    // the frame loops only read it.
    struct UnitPlan
    {
        DeliveryMode mode;
        int32_t channelCount; // channels read from the unit: the agreed count, at most 64
        int32_t firstMapped;  // the first channel that a track covers, -1 when none does
        std::array<int32_t, PLENIO_PCM_SLOTS> track;    // per channel: its track, -1 for none
        std::array<int32_t, PLENIO_PCM_SLOTS> position; // per channel: its position in the track
    };

    explicit AudioPath(DelayAudio& instance) : audio(instance) {}

    void CheckDeliveredUnit(const PcmUnit& unit) const;
    UnitPlan PlanUnit(DeliveryMode mode) const;
    void ReserveBuffers(const UnitPlan& plan, int32_t frames);
    void ConsumeUnit(const PcmUnit& unit, const UnitPlan& plan);
    void MeasureEndOfPass(int32_t position);

private:
    void CollectInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first, int32_t count);
    void ProcessInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first, int32_t count);
    void GainTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                   int32_t count);
    void LimitTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                    int32_t count);
    OutputRun ExtendOutput(int32_t channel, int32_t count);
    void MeasureBlocks(const UnitPlan& plan, int32_t position);
    void MeasureTrackBlocks(int32_t firstChannel, int32_t track, int32_t position);
    void MeasureTruePeak(int32_t track, int positionInTrack, const float* block, int n,
                         int32_t position);

    DelayAudio& audio;
};

void DelayAudio::DeliverPcmUnit(PcmUnit* unit, int32_t* outputReady)
{
    AudioPath path(*this);
    DeliveryMode mode;
    {
        // Released when this scope ends, on every path; a host unit without a release
        // function is left alone.
        InfoBufferGuard<PcmUnit> delivered(unit);
        RefuseOutsidePass();
        if (outputReady == nullptr)
            throw PluginException(PLENIO_STATUS_FAILED, "No output flag");
        mode = ModeOfPass(passIndex);
        if (unit != nullptr)
            path.CheckDeliveredUnit(*unit);

        if (mode == DeliveryMode::Analysis)
            *outputReady = 0;
        if (unit == nullptr)
            return;
        const AudioPath::UnitPlan plan = path.PlanUnit(mode);
        path.ReserveBuffers(plan, unit->frameCount);
        path.ConsumeUnit(*unit, plan);
    }
    if (mode != DeliveryMode::Analysis)
        *outputReady = 1;
}

void DelayAudio::FetchPcmUnit(PcmUnit** out, int32_t* more)
{
    RefuseOutsidePass();
    if (out == nullptr || more == nullptr)
        throw PluginException(PLENIO_STATUS_FAILED, "No place for the fetched unit");
    const auto channels = static_cast<int32_t>(channelOutput.size());
    const size_t queued = channelOutput.front().size();
    if (queued > size_t(std::numeric_limits<int32_t>::max()))
        throw PluginException(PLENIO_STATUS_FAILED, "More output queued than one unit can hold");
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
        throw PluginException(PLENIO_STATUS_FAILED, "Audio outside a started sequence and pass");
}

// Before the end of a pass drops them, the blocks it ends on, shorter than a block, are
// measured for their true peak; then every channel's interpolation plays on into the silence
// that follows the pass, so that the peaks between its last samples and that silence, where a
// burst in its last frames can rise above all it was read at, reach the results before they
// are logged or decide the limiting. Both are reported at the pass's last frame. The loudness
// windows take whole blocks only.
void DelayAudio::MeasureEndOfPass()
{
    AudioPath(*this).MeasureEndOfPass(frameCounter > 0 ? frameCounter - 1 : 0);
}

DelayAudio::DeliveryMode DelayAudio::ModeOfPass(int32_t index) const
{
    if (numberOfPasses != 2)
        return DeliveryMode::OnePass;
    return index == 0 ? DeliveryMode::Analysis : DeliveryMode::Processing;
}

void AudioPath::CheckDeliveredUnit(const PcmUnit& unit) const
{
    if (unit.frameCount < 0)
        throw PluginException(PLENIO_STATUS_FAILED, "Unit with a negative frame count");
    for (size_t c = 0; c < audio.channelBlocks.size(); ++c)
        if (unit.channelData[c] == nullptr)
            throw PluginException(PLENIO_STATUS_FAILED, "Unit without samples for a used channel");
}

// The buffers exist from the sequence start with one entry per agreed channel (1 to 64), and
// the configuration cannot change while the sequence runs.
AudioPath::UnitPlan AudioPath::PlanUnit(DeliveryMode mode) const
{
    UnitPlan plan{};
    plan.mode = mode;
    plan.channelCount = static_cast<int32_t>(audio.channelBlocks.size());
    plan.firstMapped = -1;
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        int32_t position = -1;
        int32_t track = -1;
        if (audio.LookupChannel(c, &position, &track) && plan.firstMapped < 0)
            plan.firstMapped = c;
        plan.track[static_cast<size_t>(c)] = track;
        plan.position[static_cast<size_t>(c)] = position;
    }
    return plan;
}

// All growth happens here, once per unit: the frame loops then only append into reserved room.
void AudioPath::ReserveBuffers(const UnitPlan& plan, int32_t frames)
{
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        const auto index = static_cast<size_t>(c);
        if (plan.track[index] >= 0)
            audio.channelBlocks[index].reserve(static_cast<size_t>(audio.blockSize));
        if (plan.mode != DeliveryMode::Analysis)
            ReserveMore(audio.channelOutput[index], static_cast<size_t>(frames));
    }
}

// Frames run in stretches that end where the blocks in progress become full. Every channel
// handles the frames of a stretch in order and the full blocks are measured at its end, channel
// by channel, which gives exactly the results of going frame by frame.
void AudioPath::ConsumeUnit(const PcmUnit& unit, const UnitPlan& plan)
{
    const int32_t frames = unit.frameCount;
    for (int32_t done = 0; done < frames;)
    {
        int32_t count = frames - done;
        bool completesBlock = false;
        if (plan.firstMapped >= 0)
        {
            const size_t fill = audio.channelBlocks[static_cast<size_t>(plan.firstMapped)].size();
            const int32_t room = audio.blockSize - static_cast<int32_t>(fill);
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
        // The stretch's frames are queued now: they count even when measuring fails.
        const int32_t lastFrame = AddFrames(audio.frameCounter, count - 1);
        audio.frameCounter = AddFrames(audio.frameCounter, count);
        done += count;
        if (completesBlock)
            MeasureBlocks(plan, lastFrame);
    }
}

// Analysis and one-pass modes: mapped channels collect their blocks; in one-pass mode every
// channel also queues its samples unchanged.
void AudioPath::CollectInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first,
                             int32_t count)
{
    const bool queueOutput = plan.mode == DeliveryMode::OnePass;
    for (int32_t c = 0; c < plan.channelCount; ++c)
    {
        const auto index = static_cast<size_t>(c);
        const bool mapped = plan.track[index] >= 0;
        float* block = mapped ? Extend(audio.channelBlocks[index], count) : nullptr;
        float* output = queueOutput ? Extend(audio.channelOutput[index], count) : nullptr;
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = PcmToFloat(SampleAt(unit, c, first + i));
            if (block != nullptr)
                block[i] = x;
            if (output != nullptr)
                output[i] = x;
        }
    }
}

// Processing mode. A track's channels are consecutive and start at its position 0, so walking
// the channels meets each track whole; tracks are independent of each other within a frame.
void AudioPath::ProcessInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first,
                             int32_t count)
{
    for (int32_t c = 0; c < plan.channelCount;)
    {
        const int32_t track = plan.track[static_cast<size_t>(c)];
        if (track < 0)
        {
            float* output = Extend(audio.channelOutput[static_cast<size_t>(c)], count);
            for (int32_t i = 0; i < count; ++i)
                output[i] = PcmToFloat(SampleAt(unit, c, first + i));
            ++c;
            continue;
        }
        if (audio.trackNeedsLimiter[static_cast<size_t>(track)])
            LimitTrack(unit, track, c, first, count);
        else
            GainTrack(unit, track, c, first, count);
        c += audio.trackChannelCounts[static_cast<size_t>(track)];
    }
}

void AudioPath::GainTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                          int32_t count)
{
    const auto t = static_cast<size_t>(track);
    const double gain = audio.trackGains[t];
    for (int32_t c = firstChannel; c < firstChannel + audio.trackChannelCounts[t]; ++c)
    {
        const OutputRun run = ExtendOutput(c, count);
        for (int32_t i = 0; i < count; ++i)
            run.Put(i, static_cast<float>(double(PcmToFloat(SampleAt(unit, c, first + i))) * gain));
    }
}

// Frame by frame, the four steps: every channel's gained sample enters the limiter, the
// largest true peak of the track's channels gives one gain, and that gain multiplies what
// leaves the delay lines. The limiter takes the frames a stretch at a time.
void AudioPath::LimitTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                           int32_t count)
{
    constexpr int kStretch = TruePeakLimiter::kStretchFrames;
    static_assert(DelayAudio::kMaxTrackChannels <= TruePeakLimiter::kStretchChannels,
                  "the limiter takes a whole track");
    const auto t = static_cast<size_t>(track);
    const double gain = audio.trackGains[t];
    const int channels = audio.trackChannelCounts[t]; // 1, 2 or 6: a track lies within one group
    TruePeakLimiter& limiter = *audio.limiters[t];
    const TruePeakMeter& meter = *audio.truePeakMeters[t];

    std::array<OutputRun, DelayAudio::kMaxTrackChannels> runs;
    for (int k = 0; k < channels; ++k)
        runs[static_cast<size_t>(k)] = ExtendOutput(firstChannel + k, count);

    std::array<std::array<float, kStretch>, DelayAudio::kMaxTrackChannels> gained;
    std::array<const float*, DelayAudio::kMaxTrackChannels> in{};
    std::array<float*, DelayAudio::kMaxTrackChannels> out{};
    for (int32_t start = first; start < first + count; start += kStretch)
    {
        const int frames = std::min(kStretch, first + count - start);
        for (int k = 0; k < channels; ++k)
        {
            const auto index = static_cast<size_t>(k);
            for (int i = 0; i < frames; ++i)
            {
                const float x = PcmToFloat(SampleAt(unit, firstChannel + k, start + i));
                gained[index][static_cast<size_t>(i)] = static_cast<float>(double(x) * gain);
            }
            in[index] = gained[index].data();
            out[index] = runs[index].output + (start - first);
        }
        limiter.LimitStretch(in.data(), channels, frames, meter, out.data());
    }
    for (int k = 0; k < channels; ++k)
        std::copy(runs[static_cast<size_t>(k)].output, runs[static_cast<size_t>(k)].output + count,
                  runs[static_cast<size_t>(k)].block);
}

// A processed sample is returned and measured again like the input: count more samples of
// the channel's output and of its block, written together.
OutputRun AudioPath::ExtendOutput(int32_t channel, int32_t count)
{
    const auto index = static_cast<size_t>(channel);
    return {Extend(audio.channelOutput[index], count), Extend(audio.channelBlocks[index], count)};
}

// A track's channels are consecutive and start at its position 0, so walking the channels
// meets each track whole. A meter whose gating ran out of memory has lost that value only; the
// failure ends the delivery once every block is measured, so that all stay in step.
void AudioPath::MeasureBlocks(const UnitPlan& plan, int32_t position)
{
    bool gatingFailed = false;
    for (int32_t c = 0; c < plan.channelCount;)
    {
        const int32_t track = plan.track[static_cast<size_t>(c)];
        if (track < 0)
        {
            ++c;
            continue;
        }
        MeasureTrackBlocks(c, track, position);
        gatingFailed =
            audio.loudnessMeters[static_cast<size_t>(track)]->TakeGatingFailure() || gatingFailed;
        c += audio.trackChannelCounts[static_cast<size_t>(track)];
    }
    if (gatingFailed)
        throw std::bad_alloc();
}

// The full blocks of a track's channels: K-weighted together, then, channel by channel, fed
// into the meter's windows, and their true peaks, taken over the oversampled unweighted blocks,
// reported where they can be maxima. The work buffers are shared by every track, since tracks
// are measured one at a time.
void AudioPath::MeasureTrackBlocks(int32_t firstChannel, int32_t track, int32_t position)
{
    const auto t = static_cast<size_t>(track);
    LoudnessMeter& meter = *audio.loudnessMeters[t];
    const int channels = audio.trackChannelCounts[t];
    const int n = audio.blockSize;
    std::array<const float*, DelayAudio::kMaxTrackChannels> blocks{};
    std::array<float*, DelayAudio::kMaxTrackChannels> stage1{};
    std::array<float*, DelayAudio::kMaxTrackChannels> weighted{};
    for (int p = 0; p < channels; ++p)
    {
        const auto index = static_cast<size_t>(p);
        blocks[index] = audio.channelBlocks[static_cast<size_t>(firstChannel + p)].data();
        stage1[index] = audio.work1.get() + index * static_cast<size_t>(n);
        weighted[index] = audio.work2.get() + index * static_cast<size_t>(n);
    }
    KWeighting::Weigh(meter, channels, blocks.data(), n, stage1.data(), weighted.data());

    for (int p = 0; p < channels; ++p)
    {
        const auto index = static_cast<size_t>(p);
        meter.FeedMomentary(p, weighted[index], n, position);
        meter.FeedShortTerm(p, weighted[index], n, position);
        MeasureTruePeak(track, p, blocks[index], n, position);
        audio.channelBlocks[static_cast<size_t>(firstChannel + p)].clear();
    }
}

// Only mapped channels collect blocks and have taps, and all blocks hold the same number of
// samples.
void AudioPath::MeasureEndOfPass(int32_t position)
{
    for (size_t c = 0; c < audio.channelBlocks.size(); ++c)
    {
        int32_t positionInTrack = -1;
        int32_t track = -1;
        if (!audio.LookupChannel(static_cast<int32_t>(c), &positionInTrack, &track))
            continue;
        const std::vector<float>& block = audio.channelBlocks[c];
        if (!block.empty())
            MeasureTruePeak(track, positionInTrack, block.data(), static_cast<int>(block.size()),
                            position);
        const auto t = static_cast<size_t>(track);
        if (const auto peak = audio.truePeakMeters[t]->FlushPeakAbove(
                positionInTrack, audio.results[t].maxTruePeak, audio.work3.get()))
            OnMaxTruePeak(*peak, position, track, &audio);
    }
}

// The true peak of n samples of a channel, taken over their oversampled values through the
// channel's taps, reported where it can be a maximum. n is at most a block.
void AudioPath::MeasureTruePeak(int32_t track, int positionInTrack, const float* block, int n,
                                int32_t position)
{
    const auto t = static_cast<size_t>(track);
    const float largestSoFar = audio.results[t].maxTruePeak;
    if (const auto peak = audio.truePeakMeters[t]->BlockPeakAbove(block, n, positionInTrack,
                                                                  largestSoFar, audio.work3.get()))
        OnMaxTruePeak(*peak, position, track, &audio);
}
