#include "driver/DelayAudio.h"

#include "driver/KWeighting.h"
#include "driver/PcmConversion.h"
#include "driver/PhaseScan.h"
#include "driver/ResultCallbacks.h"
#include "driver/RingFill.h"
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
#include <cstring>
#include <limits>
#include <new>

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

// 20 log10 of a linear peak, in dBTP: log10 of the widened value rounded to single, then the
// product with 20 rounded to single.
float ToDbtp(float peak)
{
    const float lg = static_cast<float>(std::log10(double(peak)));
    return static_cast<float>(20.0 * double(lg));
}

// A sample made absolute as SignalMath::AbsInPlace makes it: negatives negated, the rest kept.
float Magnitude(float v)
{
    return v < 0.0f ? -v : v;
}

// Raises m to each larger magnitude of n samples, as SignalMath::MaxValue runs over them: a NaN
// never replaces what came before it.
void RaiseToLargest(float& m, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float v = Magnitude(x[i]);
        if (v > m)
            m = v;
    }
}

// The largest magnitude of n >= 1 samples, exactly what making them absolute in place and then
// taking their maximum gives: a NaN first sample gives NaN.
float LargestMagnitude(const float* x, int n)
{
    float m = Magnitude(x[0]);
    RaiseToLargest(m, x + 1, n - 1);
    return m;
}

// The larger of two magnitudes, NaN when either is, so that a bound over samples among which
// there is a NaN fails every test it is put to.
float LargerOrNaN(float a, float b)
{
    return a != a || a > b ? a : b;
}

// The largest magnitude of n samples, NaN when any of them is. Magnitudes order as their bit
// patterns with the sign cleared, every NaN above infinity, so the search runs on integers.
float MagnitudeBound(const float* x, int n)
{
    constexpr int32_t kInfinity = 0x7F800000;
    int32_t largest = 0;
    for (int i = 0; i < n; ++i)
    {
        int32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        largest = std::max(largest, bits & 0x7FFFFFFF);
    }
    if (largest > kInfinity)
        return std::numeric_limits<float>::quiet_NaN();
    float m;
    std::memcpy(&m, &largest, sizeof m);
    return m;
}

// No interpolated value exceeds the largest magnitude among the samples it is made from by
// more than the phase gain; the running sum, rounded after each of its terms, by no more than
// a relative 12 * 2^-24, which the margin covers many times over.
float ReachOf(float largest, float phaseGain)
{
    constexpr double kRoundingMargin = 1.0 + 1.0 / 65536.0;
    return static_cast<float>(double(largest) * phaseGain * kRoundingMargin);
}

// The limiter's gain for a frame whose peak is known to lie below the limiter's knee, where its
// gain computer passes the level unchanged: the reduction is exactly 0, so only whether there is a
// peak at all matters, not how large it is.
float QuietFrameGain(TruePeakLimiter& limiter, bool anyPeak)
{
    if (anyPeak)
        limiter.Detect(0.0f, 0);
    return limiter.HeldFrameGain();
}

// The width of the limiter's soft knee, centred on its threshold (TruePeakLimiter.h): levels
// more than half of it below the threshold pass the gain computer unchanged.
constexpr double kLimiterKneeDb = 12.0;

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
        mode = ModeOfPass(passIndex);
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

DelayAudio::DeliveryMode DelayAudio::ModeOfPass(int32_t index) const
{
    if (numberOfPasses != 2)
        return DeliveryMode::OnePass;
    return index == 0 ? DeliveryMode::Analysis : DeliveryMode::Processing;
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
        // The stretch's frames are queued now: they count even when measuring fails.
        const int32_t lastFrame = AddFrames(frameCounter, count - 1);
        frameCounter = AddFrames(frameCounter, count);
        done += count;
        if (completesBlock)
            MeasureBlocks(plan, lastFrame);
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
        float* block = mapped ? Extend(channelBlocks[index], count) : nullptr;
        float* output = queueOutput ? Extend(channelOutput[index], count) : nullptr;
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
void DelayAudio::ProcessInput(const PcmUnit& unit, const UnitPlan& plan, int32_t first,
                              int32_t count)
{
    for (int32_t c = 0; c < plan.channelCount;)
    {
        const int32_t track = plan.track[static_cast<size_t>(c)];
        if (track < 0)
        {
            float* output = Extend(channelOutput[static_cast<size_t>(c)], count);
            for (int32_t i = 0; i < count; ++i)
                output[i] = PcmToFloat(SampleAt(unit, c, first + i));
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
    {
        const OutputRun run = ExtendOutput(c, count);
        for (int32_t i = 0; i < count; ++i)
            run.Put(i, static_cast<float>(double(PcmToFloat(SampleAt(unit, c, first + i))) * gain));
    }
}

// Frame by frame: every channel's gained sample enters the limiter, the largest true peak of
// the track's channels gives one gain, and that gain multiplies what leaves the delay lines.
// The frames go in stretches: where even the phase gain cannot lift the samples a stretch's
// frames read to the limiter's knee, no frame of it needs its true peak, only whether it has
// one, which the first phase, evaluated for the whole stretch at once, nearly always tells.
void DelayAudio::LimitTrack(const PcmUnit& unit, int32_t track, int32_t firstChannel, int32_t first,
                            int32_t count)
{
    static_assert(kLimiterTail + 1 == TruePeakLimiter::kHistoryLength,
                  "a frame reads the tail and itself");
    const auto t = static_cast<size_t>(track);
    const double gain = trackGains[t];
    const int channels = trackChannelCounts[t]; // 1, 2 or 6: a track lies within one group
    LimiterTail& tail = limiterTails[t];
    // Per channel, the samples every frame of a stretch reads: the tail, then the stretch.
    Stretch lines;

    std::array<OutputRun, kMaxTrackChannels> runs;
    for (int k = 0; k < channels; ++k)
        runs[static_cast<size_t>(k)] = ExtendOutput(firstChannel + k, count);

    for (int32_t start = first; start < first + count; start += kLimiterStretch)
    {
        const int frames = std::min(kLimiterStretch, first + count - start);
        float largest = 0.0f;
        for (int k = 0; k < channels; ++k)
        {
            float* line = lines[static_cast<size_t>(k)].data();
            std::array<float, kLimiterTail>& kept = tail[static_cast<size_t>(k)];
            std::copy(kept.begin(), kept.end(), line);
            for (int i = 0; i < frames; ++i)
            {
                const float x = PcmToFloat(SampleAt(unit, firstChannel + k, start + i));
                line[kLimiterTail + i] = static_cast<float>(double(x) * gain);
            }
            largest = LargerOrNaN(largest, MagnitudeBound(line, kLimiterTail + frames));
            std::copy(line + frames, line + frames + kLimiterTail, kept.begin());
        }
        std::array<FramePeak, kLimiterStretch> peaks;
        const bool quiet = BelowLimiterKnee(track, largest);
        if (quiet)
            ScanQuietStretch(track, lines, frames, peaks);
        for (int i = 0; i < frames; ++i)
        {
            std::array<float, kMaxTrackChannels> frame{};
            for (int k = 0; k < channels; ++k)
                frame[static_cast<size_t>(k)] =
                    lines[static_cast<size_t>(k)][static_cast<size_t>(kLimiterTail + i)];
            const float frameGain =
                quiet ? QuietFrame(track, frame.data(), peaks[static_cast<size_t>(i)])
                      : LimitFrame(track, frame.data());
            for (int k = 0; k < channels; ++k)
                runs[static_cast<size_t>(k)].Put(
                    start - first + i,
                    static_cast<float>(double(limiters[t]->Delayed(k)) * frameGain));
        }
    }
}

// True when no true peak the limiter can find among samples no larger than bound reaches its
// knee: the bound lifted by the phase gain, in dB as the limiter takes it, still lies more than
// half the knee below the threshold. A NaN bound never does.
bool DelayAudio::BelowLimiterKnee(int32_t track, float bound) const
{
    const auto t = static_cast<size_t>(track);
    const double level = ToDbtp(ReachOf(bound, phaseGains[t]));
    return 2.0 * (level - double(limiters[t]->ThresholdDb())) < -kLimiterKneeDb;
}

// Which frames of a quiet stretch have a true peak above 0 on some channel. The first phase
// nearly always tells: a value other than 0 shows a peak. A frame whose histories hold nothing
// but zeros has none on any phase. Only a frame left between the two needs the other phases,
// which the limiter evaluates once the frame is in (Unknown). Without phases the newest samples
// are the true peaks.
void DelayAudio::ScanQuietStretch(int32_t track, const Stretch& lines, int frames,
                                  std::array<FramePeak, kLimiterStretch>& peaks) const
{
    const auto t = static_cast<size_t>(track);
    const TruePeakMeter& meter = *truePeakMeters[t];
    const int channels = trackChannelCounts[t];
    const int phaseCount = meter.GetPhaseCount();
    std::array<bool, kLimiterStretch> found{};
    const auto allFound = [&]
    { return std::all_of(found.begin(), found.begin() + frames, [](bool f) { return f; }); };
    for (int k = 0; k < channels && !allFound(); ++k)
    {
        const float* line = lines[static_cast<size_t>(k)].data();
        std::array<float, kLimiterStretch> values;
        if (phaseCount == 0)
            std::copy(line + kLimiterTail, line + kLimiterTail + frames, values.begin());
        else
            PhaseScan::Evaluate(meter.GetPhaseTable()[0], line, frames, values.data());
        for (int i = 0; i < frames; ++i)
            found[static_cast<size_t>(i)] =
                found[static_cast<size_t>(i)] || values[static_cast<size_t>(i)] != 0.0f;
    }
    for (int i = 0; i < frames; ++i)
    {
        const auto index = static_cast<size_t>(i);
        if (found[index])
            peaks[index] = FramePeak::Some;
        else if (phaseCount <= 1 || HistoriesSilent(lines, channels, i))
            peaks[index] = FramePeak::None;
        else
            peaks[index] = FramePeak::Unknown;
    }
}

// True when every sample that frame i's histories hold, on every channel, is 0.
bool DelayAudio::HistoriesSilent(const Stretch& lines, int channels, int i)
{
    for (int k = 0; k < channels; ++k)
    {
        const float* history = lines[static_cast<size_t>(k)].data() + i;
        for (int j = 0; j <= kLimiterTail; ++j)
            if (history[j] != 0.0f)
                return false;
    }
    return true;
}

// Hands one frame of the track's gained samples to its limiter.
void DelayAudio::PushFrame(int32_t track, const float* frame)
{
    const auto t = static_cast<size_t>(track);
    TruePeakLimiter& limiter = *limiters[t];
    for (int k = 0; k < trackChannelCounts[t]; ++k)
    {
        limiter.PushPeakHistory(frame[k], k);
        limiter.PushDelay(frame[k], k);
    }
}

// One frame through the limiter, its true peak over the track's channels found in full;
// returns the frame's gain.
float DelayAudio::LimitFrame(int32_t track, const float* frame)
{
    const auto t = static_cast<size_t>(track);
    TruePeakLimiter& limiter = *limiters[t];
    const TruePeakMeter& meter = *truePeakMeters[t];
    const int channels = trackChannelCounts[t];
    PushFrame(track, frame);
    std::array<float, kMaxTrackChannels> peaks{};
    for (int k = 0; k < channels; ++k)
        peaks[static_cast<size_t>(k)] =
            limiter.TruePeak(k, meter.GetPhaseCount(), meter.GetPhaseTable());
    return limiter.FrameGain(LargestMagnitude(peaks.data(), channels));
}

// One frame of a quiet stretch through the limiter; returns the frame's gain.
float DelayAudio::QuietFrame(int32_t track, const float* frame, FramePeak peak)
{
    const auto t = static_cast<size_t>(track);
    TruePeakLimiter& limiter = *limiters[t];
    const TruePeakMeter& meter = *truePeakMeters[t];
    PushFrame(track, frame);
    bool anyPeak = peak == FramePeak::Some;
    for (int k = 0; peak == FramePeak::Unknown && !anyPeak && k < trackChannelCounts[t]; ++k)
        anyPeak = limiter.TruePeak(k, meter.GetPhaseCount(), meter.GetPhaseTable()) != 0.0f;
    return QuietFrameGain(limiter, anyPeak);
}

// A processed sample is returned and measured again like the input: count more samples of
// the channel's output and of its block, written together.
DelayAudio::OutputRun DelayAudio::ExtendOutput(int32_t channel, int32_t count)
{
    const auto index = static_cast<size_t>(channel);
    return {Extend(channelOutput[index], count), Extend(channelBlocks[index], count)};
}

// A track's channels are consecutive and start at its position 0, so walking the channels
// meets each track whole. A meter whose gating ran out of memory has lost that value only; the
// failure ends the delivery once every block is measured, so that all stay in step.
void DelayAudio::MeasureBlocks(const UnitPlan& plan, int32_t position)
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
            loudnessMeters[static_cast<size_t>(track)]->TakeGatingFailure() || gatingFailed;
        c += trackChannelCounts[static_cast<size_t>(track)];
    }
    if (gatingFailed)
        throw std::bad_alloc();
}

// The full blocks of a track's channels: K-weighted together, then, channel by channel, fed
// into the meter's windows and their true peaks, taken over the oversampled unweighted blocks,
// reported as maximum candidates. The work buffers are shared by every track, since tracks are
// measured one at a time.
void DelayAudio::MeasureTrackBlocks(int32_t firstChannel, int32_t track, int32_t position)
{
    const auto t = static_cast<size_t>(track);
    LoudnessMeter& meter = *loudnessMeters[t];
    const int channels = trackChannelCounts[t];
    const int n = blockSize;
    std::array<const float*, kMaxTrackChannels> blocks{};
    std::array<float*, kMaxTrackChannels> stage1{};
    std::array<float*, kMaxTrackChannels> weighted{};
    for (int p = 0; p < channels; ++p)
    {
        const auto index = static_cast<size_t>(p);
        blocks[index] = channelBlocks[static_cast<size_t>(firstChannel + p)].data();
        stage1[index] = work1.get() + index * static_cast<size_t>(n);
        weighted[index] = work2.get() + index * static_cast<size_t>(n);
    }
    KWeighting::Weigh(meter, channels, blocks.data(), n, stage1.data(), weighted.data());

    for (int p = 0; p < channels; ++p)
    {
        const auto index = static_cast<size_t>(p);
        meter.FeedMomentary(p, weighted[index], n, position);
        meter.FeedShortTerm(p, weighted[index], n, position);
        OnMaxTruePeak(ToDbtp(BlockTruePeak(blocks[index], n, track, p)), position, track, this);
        channelBlocks[static_cast<size_t>(firstChannel + p)].clear();
    }
}

// The largest magnitude of the block's oversampled values, or, where it cannot pass the
// track's largest true peak so far, a value that cannot either. The block goes through the
// interpolation in stretches; a stretch that even the phase gain cannot lift above that peak
// from its own samples and the taps before it is not interpolated, its samples only pushed
// onto the taps, so that the next stretch finds them there. Where the block's largest value
// lies in an interpolated stretch it is found exactly, as the maximum over the whole block
// would find it (a NaN first value included); elsewhere no value of the block can pass. Without
// phases the block's largest magnitude is its true peak.
float DelayAudio::BlockTruePeak(const float* x, int n, int32_t track, int32_t positionInTrack)
{
    const auto t = static_cast<size_t>(track);
    TruePeakMeter& meter = *truePeakMeters[t];
    const int phaseCount = meter.GetPhaseCount();
    if (phaseCount == 0)
        return LargestMagnitude(x, n);

    RingBuffer& taps = *meter.GetTaps(positionInTrack);
    const float phaseGain = phaseGains[t];
    const float largestSoFar = results[t].maxTruePeak;
    const auto cannotPass = [&](float largest)
    { return ToDbtp(ReachOf(largest, phaseGain)) <= largestSoFar; };
    float history[SignalMath::kMaxTaps];
    taps.ReadNewestFirst(history, taps.Size());
    float before = MagnitudeBound(history, taps.Size());
    if (cannotPass(LargerOrNaN(before, MagnitudeBound(x, n))))
    {
        FillRing(taps, x, n);
        return 0.0f;
    }

    // Stretches at least as long as the taps, so that a stretch and the one before it hold
    // every sample its interpolation reads.
    constexpr int kStretch = 16;
    static_assert(kStretch >= TruePeakMeter::kTapCount, "a stretch covers the taps");
    float peak = 0.0f;
    int pending = 0; // start of the stretches passed over and not yet pushed
    for (int first = 0; first < n; first += kStretch)
    {
        const int count = std::min(kStretch, n - first);
        const float largest = MagnitudeBound(x + first, count);
        const bool skip = cannotPass(LargerOrNaN(before, largest));
        before = largest;
        if (skip)
            continue;
        FillRing(taps, x + pending, first - pending);
        dsp.Upsample(x + first, count, meter.GetPhaseTable(), phaseCount, work3.get(), &taps);
        if (first == 0)
            peak = Magnitude(work3[0]);
        RaiseToLargest(peak, work3.get(), count * phaseCount);
        pending = first + count;
    }
    FillRing(taps, x + pending, n - pending);
    return peak;
}
