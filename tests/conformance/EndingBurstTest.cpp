// Programmes that end on a bright burst, normalised by two-pass jobs and read by libebur128 as
// they play: the output followed by silence. A burst in the last frames peaks between its
// samples and that silence; the analysis must read it there and limit the track, which keeps
// the burst in its delay line. At 176.4 and 192 kHz the plug-in does not interpolate (the
// samples are the peaks) while libebur128 still does at 176.4 kHz, so only the interpolating
// rates are read against it.

#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/PeerMeter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// libebur128's reading of limited output, as the ceiling margin test allows it (dB above the
// target maximum true peak).
constexpr double kLibebur128Margin = 0.15;

// What the README states may remain at the end of a limited track's output, where the
// limiter held the returned frames as the input continues (dB above the target).
constexpr double kRemainsMargin = 1.5;

// Silence after the output, more than any interpolator here reaches.
const double kPi = std::acos(-1.0);
constexpr size_t kSilentFrames = 64;

// Half a second of stereo noise of about ±328 steps, raised by about 16 dB to -23 LUFS.
Channels Noise(int rate)
{
    const auto frames = static_cast<size_t>(rate / 2);
    Channels channels(2, std::vector<int16_t>(frames));
    uint32_t seed = 2026u;
    for (size_t i = 0; i < frames; ++i)
        for (std::vector<int16_t>& channel : channels)
        {
            seed = seed * 1664525u + 1013904223u;
            channel[i] = static_cast<int16_t>((static_cast<int32_t>(seed >> 22) - 512) * 328 / 512);
        }
    return channels;
}

// The noise, with channel 0 ending in a burst at a quarter of the rate, 45 degrees off its
// crests (3677, 3677, -3677, -3677, 3677): its crests stand about 3 dB above its samples, at
// -15.2 dBTP, and above the ceiling once raised. The burst's last frame lies fromEnd frames
// before the end (1: the last frame).
Channels NoiseEndingInBurst(int rate, size_t fromEnd)
{
    Channels channels = Noise(rate);
    constexpr int16_t kBurst[] = {3677, 3677, -3677, -3677, 3677};
    const size_t frames = channels[0].size();
    for (size_t k = 0; k < 5; ++k)
        channels[0][frames - fromEnd - 4 + k] = kBurst[k];
    return channels;
}

// The noise, with channel 0 carrying a -6 dBFS tone at 0.49 of the rate in the 40 frames that
// end 84 frames before the end: limited by about 10 dB, it is still sounding where a limited
// track's returned audio ends, 95 frames before the input does.
Channels NoiseWithBurstAtTheLimitedEnd(int rate)
{
    Channels channels = Noise(rate);
    const size_t first = channels[0].size() - 84 - 39;
    for (size_t k = 0; k < 40; ++k)
        channels[0][first + k] =
            static_cast<int16_t>(std::lround(0.5 * 32767.0 * std::sin(2.0 * kPi * 0.49 * k)));
    return channels;
}

// The output as it plays: followed by silence.
Channels Played(Channels output)
{
    for (std::vector<int16_t>& channel : output)
        channel.resize(channel.size() + kSilentFrames, 0);
    return output;
}

class EndingBurst : public PluginTest, public testing::WithParamInterface<int>
{
};

TEST_P(EndingBurst, Libebur128ReadsTheOutputAsItPlaysUnderTheCeiling)
{
    const int rate = GetParam();
    for (const size_t fromEnd : {1, 2, 3, 5, 8})
    {
        const Channels output = RunJob(X(), Open(), ParameterXml(2, 2, LogFolder(), "ending"), rate,
                                       NoiseEndingInBurst(rate, fromEnd), 2);
        const double peak = PeerLevels(Played(output), rate).truePeak;
        std::printf("burst ending %zu frames from the end: libebur128 reads %.3f dBTP\n", fromEnd,
                    peak);
        EXPECT_LE(peak, kJobMaxTruePeak + kLibebur128Margin) << fromEnd << " frames from the end";
    }
}

TEST_P(EndingBurst, Libebur128ReadsWhatRemainsAtTheLimitedEndWithinTheStatedMargin)
{
    const int rate = GetParam();
    const Channels output = RunJob(X(), Open(), ParameterXml(2, 2, LogFolder(), "remains"), rate,
                                   NoiseWithBurstAtTheLimitedEnd(rate), 2);
    const double peak = PeerLevels(Played(output), rate).truePeak;
    std::printf("tone sounding at the limited end: libebur128 reads %.3f dBTP\n", peak);
    EXPECT_LE(peak, kJobMaxTruePeak + kRemainsMargin);
}

INSTANTIATE_TEST_SUITE_P(Interpolating, EndingBurst, testing::Values(44100, 48000, 88200, 96000),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param); });

} // namespace
