#include "loudness/PhaseScan.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

uint32_t BitsOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Gained samples of every kind: noise, silences, full scale and beyond, tiny values.
std::vector<float> Samples(size_t n, uint32_t seed)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float v = static_cast<int16_t>(seed >> 16) / 32767.0f;
        const uint32_t kind = (seed >> 5) % 8;
        x[i] = kind == 0 ? 0.0f : kind == 1 ? v * 3.5f : kind == 2 ? v * 1e-7f : v;
    }
    return x;
}

// Each phase of every rate's table, evaluated for a run of frames at once, against the
// limiter's own evaluation of that phase alone after each frame enters it.
TEST(PhaseScan, EveryFrameAsTheLimiterEvaluatesThePhase)
{
    for (const int rate : {44100, 48000, 88200, 96000})
        for (const int frames : {1, 2, 7, 16})
        {
            TruePeakMeter meter;
            meter.Init(rate, 1);
            for (int p = 0; p < meter.GetPhaseCount(); ++p)
            {
                TruePeakLimiter limiter;
                limiter.Init(1, rate);
                // The line: the 11 samples before the run, then the run.
                const std::vector<float> line =
                    Samples(PhaseScan::kHistory - 1 + size_t(frames), uint32_t(rate + 31 * p));
                for (int i = 0; i < PhaseScan::kHistory - 1; ++i)
                    limiter.PushPeakHistory(line[size_t(i)], 0);
                std::vector<float> values(static_cast<size_t>(frames));
                PhaseScan::Evaluate(meter.GetPhaseTable()[p], line.data(), frames, values.data());
                for (int i = 0; i < frames; ++i)
                {
                    const float newest = line[size_t(PhaseScan::kHistory - 1 + i)];
                    limiter.PushPeakHistory(newest, 0);
                    // The limiter's peak of one phase: that phase's magnitude, or the newest
                    // sample's where that is larger.
                    const float magnitude = limiter.TruePeak(0, 1, meter.GetPhaseTable() + p);
                    const float value = std::fabs(values[size_t(i)]);
                    EXPECT_EQ(BitsOf(std::max(value, std::fabs(newest))), BitsOf(magnitude))
                        << rate << " Hz, phase " << p << ", " << frames << " frames, frame " << i;
                }
            }
        }
}

} // namespace
