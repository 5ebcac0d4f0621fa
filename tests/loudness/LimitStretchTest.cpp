// LimitStretch, the limiter's fast path, against the plain frame loop it stands for: the same
// samples out and the same detector after every stretch, bit for bit. Each crafted programme
// reaches one of the stretch's shortcuts where taking it wrongly would show.

#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"
#include "tests/loudness/LimiterFixture.h"
#include "tests/loudness/TruePeakFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

using limiter_fixture::Channels;
using limiter_fixture::Limit;
using limiter_fixture::Noise;
using truepeak_fixture::kRates;
using truepeak_fixture::Rate;

constexpr float kThreshold = -1.2f; // the limiter's threshold under a -1 dBTP target

uint32_t BitsOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::vector<uint32_t> BitsOf(const Channels& x)
{
    std::vector<uint32_t> bits;
    for (const std::vector<float>& channel : x)
        for (const float v : channel)
            bits.push_back(BitsOf(v));
    return bits;
}

// Everything the limiter shows of detector 0.
std::vector<uint32_t> DetectorBits(const TruePeakLimiter& limiter)
{
    return {BitsOf(limiter.LevelDb(0)),     BitsOf(limiter.ComputedDb(0)),
            BitsOf(limiter.ReductionDb(0)), BitsOf(limiter.HeldDb(0)),
            BitsOf(limiter.SmoothedDb(0)),  BitsOf(limiter.Gain(0))};
}

Channels Slice(const Channels& x, size_t first, size_t count)
{
    Channels slice;
    for (const std::vector<float>& channel : x)
        slice.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(first),
                           channel.begin() + static_cast<std::ptrdiff_t>(first + count));
    return slice;
}

// The input through LimitStretch in stretches of the given lengths, taken in turn, and through
// the plain frame loop: each stretch's output and the detector after it must be the same.
void ExpectStretchesAsFrames(const Channels& input, int sampleRate, const std::vector<int>& lengths)
{
    const int channels = static_cast<int>(input.size());
    TruePeakMeter meter;
    meter.Init(sampleRate, channels);
    TruePeakLimiter fast;
    TruePeakLimiter plain;
    for (TruePeakLimiter* limiter : {&fast, &plain})
    {
        limiter->Init(channels, sampleRate);
        limiter->SetThreshold(kThreshold);
    }
    size_t start = 0;
    for (size_t s = 0; start < input[0].size(); ++s)
    {
        const auto count =
            std::min(static_cast<size_t>(lengths[s % lengths.size()]), input[0].size() - start);
        const Channels slice = Slice(input, start, count);
        const Channels expected = Limit(plain, meter, slice);
        Channels actual(input.size(), std::vector<float>(count));
        std::vector<const float*> in;
        std::vector<float*> out;
        for (int k = 0; k < channels; ++k)
        {
            in.push_back(slice[static_cast<size_t>(k)].data());
            out.push_back(actual[static_cast<size_t>(k)].data());
        }
        fast.LimitStretch(in.data(), channels, static_cast<int>(count), meter, out.data());
        ASSERT_EQ(BitsOf(actual), BitsOf(expected)) << "the stretch from frame " << start;
        ASSERT_EQ(DetectorBits(fast), DetectorBits(plain))
            << "after the stretch from frame " << start;
        start += count;
    }
    // Each single step, as the first after the stretches, finds the detector they left.
    const std::function<void(TruePeakLimiter&)> steps[] = {
        [](TruePeakLimiter& l) { l.ToDecibels(0.3f, 0); },
        [](TruePeakLimiter& l) { l.ComputeGain(-3.0f, 0); },
        [](TruePeakLimiter& l) { l.ComputeReduction(0); },
        [](TruePeakLimiter& l) { l.Detect(l.ReductionDb(0), 0); },
    };
    for (size_t s = 0; s < std::size(steps); ++s)
    {
        TruePeakLimiter fastStep = fast;
        TruePeakLimiter plainStep = plain;
        steps[s](fastStep);
        steps[s](plainStep);
        ASSERT_EQ(DetectorBits(fastStep), DetectorBits(plainStep)) << "after step " << s;
    }
}

Channels Silence(int channels, int frames)
{
    return Channels(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
}

// Noise at the given peak amplitude on frames first .. end - 1 of every channel.
void PutNoise(Channels& x, int first, int end, double amplitude)
{
    for (size_t c = 0; c < x.size(); ++c)
        for (int i = first; i < end; ++i)
            x[c][static_cast<size_t>(i)] =
                static_cast<float>(amplitude * Noise(static_cast<int>(c), i));
}

// Frames 0 to 47 of loud noise make the detector hold a reduction; the delay line gives them
// back from frame 95 on, so every later change of the gain shows in the output.
constexpr int kBurstEnd = 48;

// The frame the first phase reads as 0 although the others do not: the last of a stretch of
// 16, so that the detector keeps its level.
constexpr int kBlindFrame = 127;

// After a loud burst on the first channel, a quiet frame that neither its newest samples nor
// its first phase show to have a true peak: the two samples before it cancel in the first
// phase, exactly (the products are exact in single precision), and in no other. The second
// channel stays silent.
Channels BlindToTheFirstPhase(const TruePeakMeter& meter, int frames)
{
    Channels x = Silence(2, frames);
    PutNoise(x, 0, kBurstEnd, 2.0);
    x[1].assign(x[1].size(), 0.0f);
    const float* c = meter.GetPhaseTable()[0].coefficients;
    x[0][kBlindFrame - 1] = c[2];
    x[0][kBlindFrame - 2] = -c[1];
    return x;
}

// The limiter's true peak of the blind frame with the first phase alone and with all.
std::pair<float, float> BlindFramePeaks(const TruePeakMeter& meter, const Channels& x)
{
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    for (int i = 0; i <= kBlindFrame; ++i)
        limiter.PushPeakHistory(x[0][static_cast<size_t>(i)], 0);
    return {limiter.TruePeak(0, 1, meter.GetPhaseTable()),
            limiter.TruePeak(0, meter.GetPhaseCount(), meter.GetPhaseTable())};
}

TEST(LimitStretch, AFrameOnlyTheLaterPhasesShowRunsTheDetector)
{
    for (const Rate& rate : kRates)
    {
        TruePeakMeter meter;
        meter.Init(rate.sampleRate, 2);
        if (meter.GetPhaseCount() < 2)
            continue;
        SCOPED_TRACE(rate.sampleRate);
        const Channels x = BlindToTheFirstPhase(meter, 240);
        const auto [firstPhase, allPhases] = BlindFramePeaks(meter, x);
        ASSERT_EQ(firstPhase, 0.0f);
        ASSERT_GT(allPhases, 0.0f);
        ExpectStretchesAsFrames(x, rate.sampleRate, {16});
    }
}

// Programmes whose stretches reach each shortcut, at every rate.
struct Programme
{
    const char* name;
    std::function<Channels(int sampleRate)> make;
};

const Programme kProgrammes[] = {
    // The stretch after the burst is quiet in its own frames only: the history's tail, read
    // by the interpolation, is loud.
    {"a loud burst, then silence",
     [](int)
     {
         Channels x = Silence(2, 300);
         PutNoise(x, 0, kBurstEnd, 2.0);
         return x;
     }},
    // Quiet frames with true peaks run the detector with no reduction, which releases it.
    {"a loud burst, then quiet noise",
     [](int)
     {
         Channels x = Silence(2, 300);
         PutNoise(x, 0, kBurstEnd, 2.0);
         PutNoise(x, kBurstEnd, 300, 0.01);
         return x;
     }},
    // Samples at -9 dBFS, under the knee; the crests between them at -6 dBTP, in it.
    {"a quarter-rate tone whose crests lie between its samples",
     [](int)
     {
         Channels x = Silence(1, 300);
         const float sample = 0.5f * std::sqrt(0.5f);
         for (size_t i = 0; i < x[0].size(); ++i)
             x[0][i] = (i / 2) % 2 == 0 ? sample : -sample;
         return x;
     }},
    // The stretch before the quiet noise ends on a frame whose history holds a sample far
    // above full scale as its oldest: a reduction that the quiet stretch replaces with 0.
    {"a lone sample of +32 dBFS, twelve frames before quiet noise",
     [](int)
     {
         Channels x = Silence(2, 300);
         PutNoise(x, 32, 300, 0.01);
         x[0][20] = 40.0f;
         return x;
     }},
    // Noise 40 dB over the threshold: its frames would leave above the ceiling, in the loud
    // stretches and in the quiet ones after them alike.
    {"a burst 40 dB over the threshold, then quiet noise",
     [](int)
     {
         Channels x = Silence(2, 400);
         PutNoise(x, 0, kBurstEnd, 100.0);
         PutNoise(x, kBurstEnd, 400, 0.01);
         return x;
     }},
    // Loud, quiet and silent spans of about 300 frames on six channels.
    {"noise switching between loud, quiet and silent",
     [](int)
     {
         Channels x = Silence(6, 3000);
         const double levels[] = {2.0, 0.01, 0.0, 0.3, 0.0005, 1.0, 0.0};
         for (int span = 0; span < 10; ++span)
             PutNoise(x, span * 300, span * 300 + 300, levels[span % 7]);
         return x;
     }},
};

TEST(LimitStretch, EveryStretchAsThePlainFrameLoop)
{
    for (const Rate& rate : kRates)
        for (const Programme& programme : kProgrammes)
        {
            SCOPED_TRACE(std::to_string(rate.sampleRate) + " Hz, " + programme.name);
            const Channels x = programme.make(rate.sampleRate);
            ExpectStretchesAsFrames(x, rate.sampleRate, {16});
            ExpectStretchesAsFrames(x, rate.sampleRate, {16, 5, 16, 1, 11, 16, 13, 2});
        }
}

TEST(LimitStretch, ResetForgetsTheLevelOfAQuietStretch)
{
    TruePeakMeter meter;
    meter.Init(48000, 1);
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    std::vector<float> in(16, 0.01f);
    std::vector<float> out(16);
    const float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    limiter.LimitStretch(inputs, 1, 16, meter, outputs);
    ASSERT_LT(limiter.LevelDb(0), -30.0f);
    limiter.Reset();
    EXPECT_EQ(limiter.LevelDb(0), 0.0f);
    EXPECT_EQ(limiter.ComputedDb(0), 0.0f);
}

} // namespace
