/*
 * Checks that KWeighting::Weigh gives the same results as running SignalMath::FilterBlock twice
 * per channel, once for each stage. Two meters are set up the same way for each combination of
 * rate, channel count and block length. Over five consecutive blocks one meter is weighed with
 * Weigh across all channels at once. The reference output is filtered with the other meter's stage
 * coefficients and per-channel states. Both the stage-one output and the final weighted output
 * must match to the bit.
 */
#include "driver/KWeighting.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/SignalMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Noise with silences, full-scale samples and tiny values, the same on every machine.
std::vector<float> Samples(size_t n, uint32_t seed)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
    {
        // The 32-bit state wraps modulo 2^32, so the same seed always gives the same sequence.
        seed = seed * 1664525u + 1013904223u;
        // The top 16 bits read as a signed value, divided by 32767, fall between about -1.00003
        // and 1.
        const int16_t value = static_cast<int16_t>(seed >> 16);
        // About one sample in 17 is an exact zero.
        x[i] = (seed >> 8) % 17 == 0 ? 0.0f : static_cast<float>(value / 32767.0);
        // About one sample in 29 is scaled down to a millionth of its value.
        if ((seed >> 4) % 29 == 0)
            x[i] *= 1e-6f;
    }
    return x;
}

uint32_t BitsOf(float v)
{
    uint32_t bits;
    // Copying the bits lets the test tell 0.0 from -0.0 and compare NaNs, which == on floats
    // cannot.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Blocks in a row through both stages of every channel, once channel by channel with
// FilterBlock and once side by side: every weighted sample equal to the bit, and so the
// histories each leaves, which every following block reads.
TEST(KWeighting, WeighsEveryChannelAsFilterBlockDoes)
{
    const std::vector<int> rates = {44100, 48000, 96000, 192000};
    for (const int channels : {1, 2, 6})
        for (const int n : {1, 2, 3, 5, 239, 959})
            for (const int rate : rates)
            {
                LoudnessMeter single({}, 0, nullptr);
                LoudnessMeter together({}, 0, nullptr);
                single.Init(rate, channels);
                together.Init(rate, channels);
                const auto size = static_cast<size_t>(n);
                for (uint32_t block = 0; block < 5; ++block)
                {
                    // Six output vectors, enough for the largest channel count; only the first
                    // channels entries are used.
                    std::vector<std::vector<float>> in, stage1(6), weighted(6);
                    std::vector<const float*> blocks;
                    std::vector<float*> stage1Out, weightedOut;
                    for (int c = 0; c < channels; ++c)
                    {
                        // The seed differs for every block and channel, so no two channels or
                        // blocks get the same input.
                        in.push_back(Samples(size, 97 * block + 13 * uint32_t(c) + 1));
                        stage1[size_t(c)].resize(size);
                        weighted[size_t(c)].resize(size);
                        blocks.push_back(in.back().data());
                        stage1Out.push_back(stage1[size_t(c)].data());
                        weightedOut.push_back(weighted[size_t(c)].data());
                    }
                    // Weigh writes both the stage-one output and the final weighted output for
                    // every channel.
                    KWeighting::Weigh(together, channels, blocks.data(), n, stage1Out.data(),
                                      weightedOut.data());
                    for (int c = 0; c < channels; ++c)
                    {
                        std::vector<float> y1(size), y2(size);
                        const StageCoefficients c1 = single.GetStage1Coefficients();
                        IirState s1 = single.GetStage1State(c);
                        // The reference runs stage one with three a and three b coefficients from
                        // a copy of the other meter's state for this channel.
                        SignalMath::FilterBlock(blocks[size_t(c)], n, c1.a, 3, c1.b, 3, y1.data(),
                                                &s1);
                        const StageCoefficients c2 = single.GetStage2Coefficients();
                        IirState s2 = single.GetStage2State(c);
                        SignalMath::FilterBlock(y1.data(), n, c2.a, 3, c2.b, 3, y2.data(), &s2);
                        for (size_t i = 0; i < size; ++i)
                        {
                            // The first mismatch stops the test, and its message names the
                            // combination and the sample.
                            ASSERT_EQ(BitsOf(stage1[size_t(c)][i]), BitsOf(y1[i]))
                                << channels << " channels, " << n << " samples, " << rate
                                << " Hz, block " << block << ", channel " << c << ", sample " << i;
                            ASSERT_EQ(BitsOf(weighted[size_t(c)][i]), BitsOf(y2[i]))
                                << channels << " channels, " << n << " samples, " << rate
                                << " Hz, block " << block << ", channel " << c << ", sample " << i;
                        }
                    }
                }
            }
}

} // namespace
