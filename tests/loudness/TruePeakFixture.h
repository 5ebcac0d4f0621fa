#pragma once

#include "loudness/SignalMath.h"
#include "loudness/TruePeakMeter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace truepeak_fixture
{

// The six supported rates with the driver's 5 ms measuring block at each.
struct Rate
{
    int sampleRate;
    int blockSize;
};

constexpr Rate kRates[] = {{44100, 220}, {48000, 239},  {88200, 440},
                           {96000, 479}, {176400, 881}, {192000, 959}};

// 20 log10 of a linear peak: log10 in double, rounded to single; the product in double,
// rounded to single.
inline float ToDbtp(float peak)
{
    const float lg = static_cast<float>(std::log10(double(peak)));
    return static_cast<float>(20.0 * lg);
}

// A sample as it arrives from 16-bit PCM.
inline float AsPcm16(double v)
{
    const double clamped = std::fmax(-1.0, std::fmin(1.0, v));
    const auto quantised = static_cast<int16_t>(std::lround(clamped * 32767.0));
    return static_cast<float>(double(quantised) / 32767.0);
}

// The largest true peak of one channel in dBTP, measured as the driver measures it: every full
// block of rate.blockSize samples oversampled through the taps of a fresh meter, then the
// largest absolute value. A trailing partial block is not measured.
inline float MeasureTruePeakDb(const std::vector<float>& signal, Rate rate)
{
    TruePeakMeter meter;
    meter.Init(rate.sampleRate, 1);
    const int n = rate.blockSize * meter.GetOversampling();
    std::vector<float> up(static_cast<std::size_t>(n));
    const auto block = static_cast<std::size_t>(rate.blockSize);
    float peak = 0.0f;
    for (std::size_t start = 0; start + block <= signal.size(); start += block)
    {
        SignalMath::Upsample(signal.data() + start, rate.blockSize, meter.GetPhaseTable(),
                             meter.GetPhaseCount(), up.data(), meter.GetTaps(0));
        SignalMath::AbsInPlace(up.data(), n);
        const float blockPeak = SignalMath::MaxValue(up.data(), n);
        if (blockPeak > peak)
            peak = blockPeak;
    }
    return ToDbtp(peak);
}

} // namespace truepeak_fixture
