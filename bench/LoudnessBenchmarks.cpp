#include "loudness/GateList.h"
#include "loudness/IirState.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/SignalMath.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The per-block and per-frame steps of measuring and limiting one channel or track at 48 kHz:
// a 5 ms block is 239 samples, a momentary window 19200.

namespace
{

constexpr int kRate = 48000;
constexpr int kBlock = 239;
constexpr int kMomentaryWindow = 19200;

// Deterministic noise in [-1, 1).
float Noise(std::uint32_t i)
{
    std::uint32_t h = i * 2654435761u + 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(double(h >> 8) / double(1 << 23) - 1.0);
}

// `count` samples of noise at about -12 dBFS.
std::vector<float> Signal(int count, std::uint32_t seed = 0)
{
    std::vector<float> x(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<std::size_t>(i)] = 0.25f * Noise(seed + static_cast<std::uint32_t>(i));
    return x;
}

// A block of one channel through both K-weighting stages, as the driver filters it.
void KWeightingOfABlock(benchmark::State& state)
{
    LoudnessMeter meter({}, 0, nullptr);
    meter.Init(kRate, 1);
    const StageCoefficients c1 = meter.GetStage1Coefficients();
    const StageCoefficients c2 = meter.GetStage2Coefficients();
    IirState s1 = meter.GetStage1State(0);
    IirState s2 = meter.GetStage2State(0);
    const std::vector<float> x = Signal(kBlock);
    std::vector<float> work1(kBlock), work2(kBlock);
    for (auto _ : state)
    {
        SignalMath::FilterBlock(x.data(), kBlock, c1.a, 3, c1.b, 3, work1.data(), &s1);
        SignalMath::FilterBlock(work1.data(), kBlock, c2.a, 3, c2.b, 3, work2.data(), &s2);
        benchmark::DoNotOptimize(work2.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(KWeightingOfABlock);

// A block of one channel oversampled by 4 through its taps, as the true peak is measured.
void UpsamplingOfABlock(benchmark::State& state)
{
    TruePeakMeter meter;
    meter.Init(kRate, 1);
    const std::vector<float> x = Signal(kBlock);
    std::vector<float> up(kBlock * 4);
    for (auto _ : state)
    {
        SignalMath::Upsample(x.data(), kBlock, meter.GetPhaseTable(), meter.GetPhaseCount(),
                             up.data(), meter.GetTaps(0));
        benchmark::DoNotOptimize(up.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(UpsamplingOfABlock);

// The mean square of a full momentary window, taken at every report.
void MomentaryWindowReport(benchmark::State& state)
{
    const std::vector<float> x = Signal(kMomentaryWindow);
    for (auto _ : state)
        benchmark::DoNotOptimize(SignalMath::MeanSquare(x.data(), kMomentaryWindow));
    state.SetItemsProcessed(state.iterations() * kMomentaryWindow);
}
BENCHMARK(MomentaryWindowReport);

// One hop of a channel's momentary window (100 ms, 20 blocks of 240 samples) fed to a mono meter
// with gating off: the feeds and the one momentary report that they bring.
void MomentaryReportOfAChannel(benchmark::State& state)
{
    LoudnessMeter meter({}, 0, nullptr);
    meter.Init(kRate, 1);
    meter.SetMode(0);
    constexpr int kFeed = 240;
    constexpr int kHop = kMomentaryWindow / 4;
    const std::vector<float> x = Signal(kMomentaryWindow);
    int pos = 0;
    for (int i = 0; i < kMomentaryWindow; i += kFeed)
        meter.FeedMomentary(0, x.data() + i, kFeed, pos++);
    int offset = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kHop; i += kFeed)
            meter.FeedMomentary(0, x.data() + offset + i, kFeed, pos++);
        offset = (offset + kHop) % kMomentaryWindow;
    }
    state.SetItemsProcessed(state.iterations() * kHop);
}
BENCHMARK(MomentaryReportOfAChannel);

// Loudness levels of a programme: a walk around -23 LUFS with quiet passages.
float Level(int i)
{
    const double slow = 6.0 * std::sin(i * 0.001) + 4.0 * std::sin(i * 0.0173);
    const double quiet = (i / 1500) % 7 == 3 ? -30.0 : 0.0;
    return static_cast<float>(-23.0 + slow + quiet + 3.0 * Noise(static_cast<std::uint32_t>(i)));
}

// One gating update once range(0) values have been gated (6000: 10 minutes of momentary values;
// 36000: an hour). The list is filled once and keeps growing by one value per iteration.
template <bool (GateList::*add)(const BlockValue&)> void GatingUpdate(benchmark::State& state)
{
    const int prefill = static_cast<int>(state.range(0));
    GateList gate;
    for (int i = 0; i < prefill; ++i)
        (gate.*add)(BlockValue{Level(i), i});
    int i = prefill;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize((gate.*add)(BlockValue{Level(i), i}));
        ++i;
    }
}
BENCHMARK_TEMPLATE(GatingUpdate, &GateList::AddForIntegrated)
    ->Arg(6000)
    ->Arg(36000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(GatingUpdate, &GateList::AddForRange)
    ->Arg(6000)
    ->Arg(36000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// One frame of a limited stereo track, as the driver runs it.
void LimiterFrame(benchmark::State& state)
{
    TruePeakMeter meter;
    meter.Init(kRate, 2);
    TruePeakLimiter limiter;
    limiter.Init(2, kRate);
    limiter.Init(2, kRate);
    limiter.SetThreshold(-1.2f);
    constexpr int kLength = 1 << 16;
    const std::vector<float> left = Signal(kLength, 1), right = Signal(kLength, 2);
    const PhaseEntry* phases = meter.GetPhaseTable();
    const int phaseCount = meter.GetPhaseCount();
    std::size_t i = 0;
    float peaks[2];
    for (auto _ : state)
    {
        const float x[2] = {4.0f * left[i], 4.0f * right[i]};
        for (int c = 0; c < 2; ++c)
        {
            limiter.PushPeakHistory(x[c], c);
            limiter.PushDelay(x[c], c);
            peaks[c] = limiter.TruePeak(c, phaseCount, phases);
        }
        SignalMath::AbsInPlace(peaks, 2);
        const float peak = SignalMath::MaxValue(peaks, 2);
        const float gain = limiter.FrameGain(peak);
        for (int c = 0; c < 2; ++c)
            benchmark::DoNotOptimize(static_cast<float>(double(limiter.Delayed(c)) * gain));
        i = (i + 1) % kLength;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LimiterFrame);

// A stereo block fed to the meter's windows, reports included (1 in 20 blocks reports a
// momentary value, 1 in 150 a short-term one, each gated), after the K-weighting.
void MeterFeedOfAStereoBlock(benchmark::State& state)
{
    LoudnessMeter meter({}, 0, nullptr);
    meter.Init(kRate, 2);
    meter.SetMode(1);
    constexpr int kBlocks = 1024;
    const std::vector<float> x = Signal(kBlock * kBlocks);
    int block = 0;
    for (auto _ : state)
    {
        const float* b = x.data() + kBlock * (block % kBlocks);
        const int pos = block * kBlock + kBlock - 1;
        for (int c = 0; c < 2; ++c)
        {
            meter.FeedMomentary(c, b, kBlock, pos);
            meter.FeedShortTerm(c, b, kBlock, pos);
        }
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(MeterFeedOfAStereoBlock);

} // namespace
