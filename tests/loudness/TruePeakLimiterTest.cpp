#include "loudness/TruePeakLimiter.h"

#include "loudness/SignalMath.h"
#include "loudness/TruePeakMeter.h"
#include "tests/loudness/LimiterFixture.h"
#include "tests/loudness/TruePeakFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using truepeak_fixture::AsPcm16;
using truepeak_fixture::kRates;
using truepeak_fixture::MeasureTruePeakDb;
using truepeak_fixture::Rate;

using limiter_fixture::Channels;
using limiter_fixture::Limit;
using limiter_fixture::Noise;

const double kPi = std::acos(-1.0);

double Tone(double frequency, double phase, int frame, int sampleRate)
{
    return std::sin(2.0 * kPi * frequency * frame / sampleRate + phase);
}

// The detector chain of one frame whose largest true peak is peak (linear, above 0).
void RunDetector(TruePeakLimiter& limiter, float peak)
{
    limiter.ToDecibels(peak, 0);
    limiter.ComputeGain(limiter.LevelDb(0), 0);
    limiter.ComputeReduction(0);
    limiter.Detect(limiter.ReductionDb(0), 0);
    limiter.ComputeControl(0);
    limiter.ComputeLinearGain(0);
}

// One frame of detector 0 at the given level (dB).
void Frame(TruePeakLimiter& limiter, float levelDb)
{
    RunDetector(limiter, static_cast<float>(std::pow(10.0, levelDb / 20.0)));
}

TEST(TruePeakLimiter, InitSetsTheTimeConstantsForTheRate)
{
    const float expected[] = {0.99996763f, 0.99997026f, 0.99998379f,
                              0.99998510f, 0.99999189f, 0.99999255f};
    for (int r = 0; r < 6; ++r)
    {
        TruePeakLimiter limiter;
        limiter.Init(2, kRates[r].sampleRate);
        EXPECT_EQ(limiter.ReleaseCoeff(), expected[r]) << kRates[r].sampleRate;
        EXPECT_EQ(limiter.AttackCoeff(), 0.0f);
        EXPECT_EQ(limiter.ThresholdDb(), -1.0f);
    }
}

TEST(TruePeakLimiter, GainComputerHasASoftKnee)
{
    // Threshold -1 dB, ratio 100, knee 12 dB: the knee spans -7 to +5 dB.
    struct Case
    {
        float levelDb;
        float computedDb;
        float reductionDb;
        float gain;
    };
    const Case cases[] = {
        {-8.0f, -8.0f, 0.0f, 1.0f},
        {-7.0f, -7.0f, 0.0f, 1.0f},
        {0.0f, -2.02125f, 2.02125f, 0.79239f},
        {5.0f, -0.94f, 5.94f, 0.50466f},
        {10.0f, -0.89f, 10.89f, 0.28543f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.levelDb);
        TruePeakLimiter limiter;
        limiter.Init(1, 48000);
        Frame(limiter, c.levelDb);
        EXPECT_NEAR(limiter.LevelDb(0), c.levelDb, 1e-5);
        EXPECT_NEAR(limiter.ComputedDb(0), c.computedDb, 1e-5);
        EXPECT_NEAR(limiter.ReductionDb(0), c.reductionDb, 1e-5);
        EXPECT_EQ(limiter.HeldDb(0), limiter.ReductionDb(0)); // instant attack
        EXPECT_EQ(limiter.SmoothedDb(0), limiter.HeldDb(0));
        EXPECT_NEAR(limiter.Gain(0), c.gain, 1e-5);
    }
}

// A frame whose peaks are all 0 leaves the detector alone and keeps the gain of the last frame
// that ran it (1 before any): the delay line still holds up to 95 frames from before the
// silence, and at gain 1 they would leave unlimited. Any other peak runs the detector.
TEST(TruePeakLimiter, FrameGainOfASilentFrameKeepsTheDetectorAsItIs)
{
    struct Case
    {
        const char* name;
        float before; // the peak of a frame run first; 0: none
        float gain;   // of that frame, and of the silent frame after it
        float heldDb; // the detector's reduction through both
    };
    const Case cases[] = {
        {"fresh limiter", 0.0f, 1.0f, 0.0f},
        {"after a frame at 0 dB", 1.0f, 0.79239f, 2.02125f},
        {"after a frame at +10 dB", std::sqrt(10.0f), 0.28543f, 10.89f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TruePeakLimiter limiter;
        limiter.Init(1, 48000);
        const float first = limiter.FrameGain(c.before);
        EXPECT_NEAR(first, c.gain, 1e-5);
        const float levelDb = limiter.LevelDb(0);
        const float held = limiter.HeldDb(0);
        EXPECT_NEAR(held, c.heldDb, 1e-5);

        EXPECT_EQ(limiter.FrameGain(0.0f), first);
        EXPECT_EQ(limiter.LevelDb(0), levelDb);
        EXPECT_EQ(limiter.HeldDb(0), held);

        // A quiet frame that has a peak runs the detector, which starts its release.
        EXPECT_GE(limiter.FrameGain(0.01f), first);
        EXPECT_EQ(limiter.LevelDb(0), -40.0f);
    }
}

TEST(TruePeakLimiter, ThresholdMovesTheKnee)
{
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    limiter.SetThreshold(-1.2f);
    EXPECT_EQ(limiter.ThresholdDb(), -1.2f);
    Frame(limiter, 20.0f); // above the knee: (x - T) / R + T
    EXPECT_NEAR(limiter.ComputedDb(0), -1.2 + 21.2 / 100, 1e-5);
}

TEST(TruePeakLimiter, ReleaseFallsToOneOverEIn700Milliseconds)
{
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    Frame(limiter, 0.0f);
    ASSERT_NEAR(limiter.HeldDb(0), 2.02125f, 1e-5);
    for (int i = 0; i < 33600; ++i)
        Frame(limiter, -20.0f);                                     // below the knee: no reduction
    EXPECT_NEAR(limiter.HeldDb(0), 2.02125 / std::exp(1.0), 0.001); // about 0.744 dB
    EXPECT_EQ(limiter.SmoothedDb(0), limiter.HeldDb(0));

    // A larger reduction takes over at once.
    Frame(limiter, 10.0f);
    EXPECT_NEAR(limiter.HeldDb(0), 10.89f, 1e-5);
}

TEST(TruePeakLimiter, DelayedGivesEachSampleBack95PushesLater)
{
    TruePeakLimiter limiter;
    limiter.Init(2, 48000);
    for (int i = 1; i <= 97; ++i)
    {
        limiter.PushDelay(float(i), 0);
        limiter.PushDelay(float(-i), 1);
        const float expected = i <= 95 ? 0.0f : float(i - 95);
        ASSERT_EQ(limiter.Delayed(0), expected) << "push " << i;
        ASSERT_EQ(limiter.Delayed(1), -expected) << "push " << i;
    }
}

TEST(TruePeakLimiter, TruePeakEvaluatesTheMetersPhasesOnTheNewestSamples)
{
    // An impulse as the newest sample is its own peak: no phase reads below it. One push later
    // each phase gives its coefficient 1, six pushes later its coefficient 6. Without phases
    // the newest sample itself is the peak.
    struct Case
    {
        int sampleRate;
        float oneLater;
        float sixLater;
    };
    const Case cases[] = {
        {48000, 0.0330810546875f, 0.97216796875f},
        {96000, 0.029296875f, 0.77978515625f},
        {192000, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        TruePeakMeter meter;
        meter.Init(c.sampleRate, 1);
        TruePeakLimiter limiter;
        limiter.Init(1, c.sampleRate);
        const auto peak = [&]
        { return limiter.TruePeak(0, meter.GetPhaseCount(), meter.GetPhaseTable()); };
        limiter.PushPeakHistory(-1.0f, 0);
        EXPECT_EQ(peak(), 1.0f);
        limiter.PushPeakHistory(0.0f, 0);
        EXPECT_EQ(peak(), c.oneLater);
        for (int i = 0; i < 5; ++i)
            limiter.PushPeakHistory(0.0f, 0);
        EXPECT_EQ(peak(), c.sixLater);
    }
}

TEST(TruePeakLimiter, TruePeakMatchesTheMetersOversampling)
{
    for (const Rate& rate : kRates)
    {
        SCOPED_TRACE(rate.sampleRate);
        TruePeakMeter meter;
        meter.Init(rate.sampleRate, 1);
        TruePeakLimiter limiter;
        limiter.Init(1, rate.sampleRate);
        const int f = meter.GetOversampling();
        // The oversampled values, then the sample itself.
        std::vector<float> up(static_cast<std::size_t>(f + 1));
        for (int i = 0; i < 64; ++i)
        {
            const float x = static_cast<float>(Noise(0, i));
            limiter.PushPeakHistory(x, 0);
            SignalMath::Upsample(&x, 1, meter.GetPhaseTable(), meter.GetPhaseCount(), up.data(),
                                 meter.GetTaps(0));
            up[static_cast<std::size_t>(f)] = x;
            SignalMath::AbsInPlace(up.data(), f + 1);
            ASSERT_EQ(limiter.TruePeak(0, meter.GetPhaseCount(), meter.GetPhaseTable()),
                      SignalMath::MaxValue(up.data(), f + 1))
                << "sample " << i;
        }
    }
}

TEST(TruePeakLimiter, TruePeakReadsNoMoreCoefficientsThanAPhaseHas)
{
    float coefficients[] = {1.0f, 10.0f, 100.0f};
    const PhaseEntry shortPhase{coefficients, 3};
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    for (float v : {1.0f, 2.0f, 3.0f})
        limiter.PushPeakHistory(v, 0);
    EXPECT_EQ(limiter.TruePeak(0, 1, &shortPhase), 3.0f + 20.0f + 100.0f);
}

// Tables of any length, with full and short phases in any order, give the largest of the values
// each phase gives alone. Each phase outweighs the ones before it, so every prefix of the table
// shows whether its last phase was counted.
TEST(TruePeakLimiter, TruePeakTakesEveryPhaseOfAnyTable)
{
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    for (int i = 0; i < TruePeakLimiter::kHistoryLength; ++i)
        limiter.PushPeakHistory(static_cast<float>(Noise(0, i)), 0);
    const int counts[] = {12, 12, 5, 12, 12, 12, 1};
    constexpr int kPhases = static_cast<int>(std::size(counts));
    std::vector<std::vector<float>> coefficients;
    std::vector<PhaseEntry> phases;
    for (int p = 0; p < kPhases; ++p)
    {
        coefficients.emplace_back(static_cast<std::size_t>(counts[p]));
        for (int k = 0; k < counts[p]; ++k)
            coefficients.back()[k] = static_cast<float>(std::pow(8.0, p) * Noise(p + 1, k));
    }
    for (int p = 0; p < kPhases; ++p)
        phases.push_back({coefficients[p].data(), counts[p]});
    float largest = 0.0f;
    for (int p = 0; p < kPhases; ++p)
    {
        largest = std::max(largest, limiter.TruePeak(0, 1, &phases[p]));
        EXPECT_EQ(limiter.TruePeak(0, p + 1, phases.data()), largest) << p + 1 << " phases";
    }
}

Channels LoudNoise(int frames)
{
    Channels x(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            x[c][i] = static_cast<float>(4.0 * Noise(c, i));
    return x;
}

TEST(TruePeakLimiter, SecondInitBeforeRunningChangesNothing)
{
    const Channels x = LoudNoise(4000);
    TruePeakMeter meter;
    meter.Init(48000, 2);
    TruePeakLimiter once, twice;
    once.Init(2, 48000);
    twice.Init(2, 48000);
    twice.Init(2, 48000);
    once.SetThreshold(-1.2f);
    twice.SetThreshold(-1.2f);
    EXPECT_EQ(Limit(once, meter, x), Limit(twice, meter, x));
    EXPECT_EQ(once.HeldDb(0), twice.HeldDb(0));
}

TEST(TruePeakLimiter, SecondInitAfterRunningKeepsTheFirstEntries)
{
    TruePeakLimiter limiter;
    limiter.Init(1, 48000);
    limiter.SetThreshold(-3.0f);
    for (int i = 1; i <= 100; ++i)
        limiter.PushDelay(float(i), 0);
    Frame(limiter, 0.0f);
    const float held = limiter.HeldDb(0);
    ASSERT_GT(held, 0.0f);

    limiter.Init(1, 48000);
    EXPECT_EQ(limiter.ThresholdDb(), -1.0f);
    EXPECT_EQ(limiter.HeldDb(0), held);
    limiter.PushDelay(101.0f, 0);
    EXPECT_EQ(limiter.Delayed(0), 6.0f);
}

TEST(TruePeakLimiter, ResetAfterRunningBehavesAsFreshlyInitialisedAndKeepsTheThreshold)
{
    const Channels x = LoudNoise(4000);
    TruePeakMeter meter;
    meter.Init(48000, 2);
    TruePeakLimiter fresh, reused;
    for (TruePeakLimiter* limiter : {&fresh, &reused})
    {
        limiter->Init(2, 48000);
        limiter->SetThreshold(-1.2f);
    }
    Limit(reused, meter, x);
    ASSERT_GT(reused.HeldDb(0), 0.0f);
    reused.Reset();
    EXPECT_EQ(reused.ThresholdDb(), -1.2f);
    EXPECT_EQ(Limit(reused, meter, x), Limit(fresh, meter, x));
    EXPECT_EQ(reused.HeldDb(0), fresh.HeldDb(0));
}

// Two channels of 16-bit audio multiplied by a track gain that takes them past full scale.
// A stereo track through a limiter and meter made for it, with the threshold.
Channels LimitWithNewLimiter(const Channels& x, int sampleRate, float threshold)
{
    TruePeakMeter meter;
    meter.Init(sampleRate, 2);
    TruePeakLimiter limiter;
    limiter.Init(2, sampleRate);
    limiter.SetThreshold(threshold);
    return Limit(limiter, meter, x);
}

struct Signal
{
    const char* name;
    double trackGain;
    std::function<double(int channel, int frame, int sampleRate)> pcm; // in [-1, 1]
};

const Signal kLoudSignals[] = {
    {"997 Hz on one channel", 2.0,
     [](int c, int i, int fs) { return c == 0 ? Tone(997.0, 0.0, i, fs) : 0.0; }},
    {"fs/4 at 45 degrees against a quiet tone", 2.0,
     [](int c, int i, int fs)
     { return c == 0 ? Tone(fs / 4.0, kPi / 4, i, fs) : 0.05 * Tone(440.0, 0.0, i, fs); }},
    {"3 kHz bursts of 50 ms between silences", 2.5,
     [](int c, int i, int fs) { return (i * 20 / fs) % 2 == 1 ? Tone(3000.0, c, i, fs) : 0.0; }},
    {"white noise", 4.0, [](int c, int i, int) { return Noise(c, i); }},
    {"sweep to 0.45 fs", 1.6,
     [](int c, int i, int fs)
     {
         const double t = double(i) / fs;
         return std::sin(2.0 * kPi * (20.0 * t + 0.5 * (0.45 * fs - 20.0) * t * t) + c);
     }},
    // Both channels' newest samples are exactly 0 95 frames after each crest.
    {"tone of 380 samples per cycle, other channel silent", 1.6,
     [](int c, int i, int) { return c == 0 ? std::sin(2.0 * kPi * i / 380.0) : 0.0; }},
};

TEST(TruePeakLimiter, KeepsTheOutputTruePeakUnderTheThreshold)
{
    const float threshold = static_cast<float>(double(-1.0f) - 0.2f);
    float worstExcess = -100.0f;
    for (const Rate& rate : kRates)
        for (const Signal& signal : kLoudSignals)
        {
            SCOPED_TRACE(std::to_string(rate.sampleRate) + " Hz, " + signal.name);
            Channels x(2, std::vector<float>(static_cast<std::size_t>(rate.sampleRate)));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < rate.sampleRate; ++i)
                    x[c][i] = static_cast<float>(
                        double(AsPcm16(signal.pcm(c, i, rate.sampleRate))) * signal.trackGain);
            const Channels y = LimitWithNewLimiter(x, rate.sampleRate, threshold);

            const float inputPeak =
                std::max(MeasureTruePeakDb(x[0], rate), MeasureTruePeakDb(x[1], rate));
            const float outputPeak =
                std::max(MeasureTruePeakDb(y[0], rate), MeasureTruePeakDb(y[1], rate));
            ASSERT_GT(inputPeak, threshold + 3.0f) << "the signal must need limiting";
            EXPECT_LT(outputPeak, threshold + 0.5f);
            EXPECT_GT(outputPeak, threshold - 1.0f) << "limited, not muted";
            worstExcess = std::max(worstExcess, outputPeak - threshold);
        }
    RecordProperty("worstExcessDb", std::to_string(worstExcess));
}

// Deep limiting: a quiet noise bed, about 50 dB under full scale, with one full-scale sample
// or a 5 ms burst of full-scale noise, raised so that the detector reads the loudest frame
// reductionDb above the threshold.
struct DeepCut
{
    const char* name;
    double (*pcm)(int channel, int frame, int sampleRate); // in [-1, 1]
};

constexpr int kCutAt = 3000; // the frame of the sample, the first of the burst

const DeepCut kDeepCuts[] = {
    {"one full-scale sample",
     [](int c, int i, int) { return i == kCutAt && c == 0 ? 1.0 : 0.003 * Noise(c, i); }},
    {"a 5 ms burst", [](int c, int i, int fs)
     { return i >= kCutAt && i < kCutAt + fs / 200 ? Noise(c + 2, i) : 0.003 * Noise(c, i); }},
};

// The programme, raised by the gain that puts its largest true peak reductionDb above the
// threshold.
Channels DeepCutInput(const DeepCut& cut, int sampleRate, float threshold, double reductionDb)
{
    Channels x(2, std::vector<float>(static_cast<std::size_t>(kCutAt + sampleRate / 10)));
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < x[c].size(); ++i)
            x[c][i] = AsPcm16(cut.pcm(c, static_cast<int>(i), sampleRate));
    const Rate rate{sampleRate, 239};
    const float peak = std::max(MeasureTruePeakDb(x[0], rate), MeasureTruePeakDb(x[1], rate));
    const double gain = std::pow(10.0, (threshold + reductionDb - peak) / 20.0);
    for (std::vector<float>& channel : x)
        for (float& v : channel)
            v = static_cast<float>(double(v) * gain);
    return x;
}

TEST(TruePeakLimiter, HoldsTheCeilingHoweverDeepItCuts)
{
    // The level, the gain and the gained sample are each rounded to single precision.
    constexpr float kRoundingDb = 1e-4f;
    const float threshold = -1.2f;
    const float ceiling = threshold + TruePeakLimiter::kCeilingMarginDb;
    float worstExcess = -100.0f;
    for (const Rate& rate : kRates)
        for (const DeepCut& cut : kDeepCuts)
            for (const double reductionDb : {15.0, 20.0, 30.0, 40.0})
            {
                SCOPED_TRACE(std::to_string(rate.sampleRate) + " Hz, " + cut.name + ", " +
                             std::to_string(reductionDb) + " dB");
                const Channels x = DeepCutInput(cut, rate.sampleRate, threshold, reductionDb);
                const Channels y = LimitWithNewLimiter(x, rate.sampleRate, threshold);
                const float outputPeak =
                    std::max(MeasureTruePeakDb(y[0], rate), MeasureTruePeakDb(y[1], rate));
                EXPECT_LE(outputPeak, ceiling + kRoundingDb);
                EXPECT_GT(outputPeak, ceiling - 1.0f) << "limited, not muted";
                worstExcess = std::max(worstExcess, outputPeak - ceiling);
            }
    RecordProperty("worstExcessDb", std::to_string(worstExcess));
    std::printf("worst output true peak against the ceiling: %+.5f dB\n", worstExcess);
}

// The ceiling lowers only the frames that would pass it: under 10 dB of reduction every frame
// leaves with the detector's gain; under 30 dB a few frames around the loudest leave lower.
TEST(TruePeakLimiter, TheCeilingLowersOnlyTheFramesThatWouldPassIt)
{
    const struct
    {
        double reductionDb;
        bool lowered;
    } cases[] = {{10.0, false}, {14.0, false}, {30.0, true}};
    for (const auto& c : cases)
        for (const DeepCut& cut : kDeepCuts)
        {
            SCOPED_TRACE(std::string(cut.name) + ", " + std::to_string(c.reductionDb) + " dB");
            const Channels x = DeepCutInput(cut, 48000, -1.2f, c.reductionDb);
            TruePeakMeter meter;
            meter.Init(48000, 2);
            TruePeakLimiter limiter;
            limiter.Init(2, 48000);
            limiter.SetThreshold(-1.2f);
            int lowered = 0;
            float peaks[2];
            for (std::size_t i = 0; i < x[0].size(); ++i)
            {
                for (int k = 0; k < 2; ++k)
                {
                    limiter.PushPeakHistory(x[k][i], k);
                    limiter.PushDelay(x[k][i], k);
                    peaks[k] = limiter.TruePeak(k, meter.GetPhaseCount(), meter.GetPhaseTable());
                }
                SignalMath::AbsInPlace(peaks, 2);
                const float gain = limiter.FrameGain(SignalMath::MaxValue(peaks, 2));
                EXPECT_LE(gain, limiter.Gain(0));
                lowered += gain != limiter.Gain(0) ? 1 : 0;
            }
            EXPECT_EQ(lowered > 0, c.lowered) << lowered << " frames lowered";
        }
}

} // namespace
