#pragma once

#include "loudness/SignalMath.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace limiter_fixture
{

using Channels = std::vector<std::vector<float>>;

// Deterministic white noise in [-1, 1).
inline double Noise(int channel, int frame)
{
    std::uint32_t h = static_cast<std::uint32_t>(frame) * 2654435761u + channel * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return double(h >> 8) / double(1 << 23) - 1.0;
}

// Runs the frames of a track through the limiter as the plain frame loop does: every channel's
// sample into the history and the delay line, one gain from the largest true peak of the
// channels, applied to the delayed samples.
inline Channels Limit(TruePeakLimiter& limiter, const TruePeakMeter& meter, const Channels& input)
{
    const int channels = static_cast<int>(input.size());
    Channels output(input.size(), std::vector<float>(input[0].size()));
    std::vector<float> peaks(input.size());
    for (std::size_t i = 0; i < input[0].size(); ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            limiter.PushPeakHistory(input[c][i], c);
            limiter.PushDelay(input[c][i], c);
            peaks[c] = limiter.TruePeak(c, meter.GetPhaseCount(), meter.GetPhaseTable());
        }
        SignalMath::AbsInPlace(peaks.data(), channels);
        const float frameGain = limiter.FrameGain(SignalMath::MaxValue(peaks.data(), channels));
        for (int c = 0; c < channels; ++c)
            output[c][i] = static_cast<float>(double(limiter.Delayed(c)) * frameGain);
    }
    return output;
}

} // namespace limiter_fixture
