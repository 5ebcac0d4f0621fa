#include "tests/driver/AudioJobFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// A file ends in silence when it plays, and the interpolation reads each sample together with
// the ones after it: a burst in a pass's last frames can peak between its samples and that
// silence, higher than anything the pass's own frames show. Every row must read the pass so.
namespace
{

using audio_job::AudioJob;
using audio_job::Programme;

// Frames of silence appended before the programme is read: more than the interpolation
// reaches.
constexpr int32_t kSilence = 64;

// Noise of about ±328 steps on every channel, and on channel 0 a burst at a quarter of the rate,
// 45 degrees off its crests (3677, 3677, -3677, -3677, ...), of `length` frames ending
// `fromEnd` frames before the programme's end (1: the burst's last frame is the last frame).
// Its crests stand about 3 dB above its samples, at -15.2 dBTP.
Programme NoiseEndingInBurst(int channels, int32_t frames, int32_t length, int32_t fromEnd)
{
    Programme p(channels, frames);
    uint32_t seed = 2026u;
    for (int32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            seed = seed * 1664525u + 1013904223u;
            p.At(c, i) = static_cast<int16_t>((static_cast<int32_t>(seed >> 22) - 512) * 328 / 512);
        }
    constexpr int16_t kBurst[] = {3677, 3677, -3677, -3677};
    const int32_t first = frames - fromEnd - length + 1;
    for (int32_t k = 0; k < length; ++k)
        p.At(0, first + k) = kBurst[k % 4];
    return p;
}

// The programme as it plays: its largest true peak over all channels, read by one plain
// interpolation over the whole of each channel with silence appended, and never below its
// largest sample, in dBTP.
double ReadIntoSilence(const Programme& p, int rate)
{
    Programme played = p;
    played.frames += kSilence;
    played.samples.resize(static_cast<size_t>(played.channels) *
                          static_cast<size_t>(played.frames));
    double peak = -std::numeric_limits<double>::infinity();
    for (int c = 0; c < p.channels; ++c)
        peak = std::max(
            {peak, audio_job::TruePeakDb(played, c, rate), audio_job::SamplePeakDb(played, c)});
    return peak;
}

// A burst in the last 1 to 12 frames, at every rate, in a pass that ends on a whole block and
// in one that ends in a shorter block: the analysis row reads it as the programme plays. At
// 176.4 and 192 kHz there is no interpolation and the samples are the peaks.
TEST(SilenceAfterPass, AnalysisRowReadsABurstInTheLastFramesAsItPlays)
{
    for (const int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000})
    {
        const auto block = static_cast<int32_t>(double(rate) * double(0.005f));
        for (int32_t length = 1; length <= 12; ++length)
            for (const int32_t passes : {2, 1})
            {
                const int32_t frames = 10 * block + (length % 2 == 0 ? 0 : block / 3);
                const std::string name = std::to_string(rate) + " Hz, burst in the last " +
                                         std::to_string(length) + " frames, " +
                                         std::to_string(passes) + " passes";
                const Programme input = NoiseEndingInBurst(1, frames, length, 1);
                AudioJob job(rate, 1, 1, {1, 2, 2, 2}, passes);
                job.audio.StartSequence();
                job.RunPass(0, input, 1000);
                const LogRecord analysis = job.Records("Analysis").at(0);
                EXPECT_NEAR(analysis.maxTruePeak, ReadIntoSilence(input, rate), 0.1) << name;
            }
    }
}

// A two-pass job at 48 kHz raises the noise by about 16 dB. A burst in the last frames passes
// the ceiling once raised, so the analysis limits the track, and the limiter keeps the burst
// in its delay line; one about 100 frames from the end is returned limited as the track's last
// frames, where it meets the silence that follows. Either way the process row reads the
// returned audio as it plays, and where the burst is not returned that stays under the
// ceiling.
TEST(SilenceAfterPass, ProcessRowReadsTheReturnedAudioAsItPlays)
{
    constexpr int32_t kRate = 48000;
    constexpr int32_t kDelay = 95; // frames a limited track's output lags its input
    for (const int32_t fromEnd : {1, 2, 4, 6, 8, 96, 97, 98, 99, 100, 102, 104})
    {
        const std::string name = "burst ending " + std::to_string(fromEnd) + " frames from the end";
        const Programme input = NoiseEndingInBurst(2, 2 * kRate, 5, fromEnd);
        AudioJob job(kRate, 2, 1, {2, 2, 2, 2}, 2);
        const Programme output = job.Run(input, 4800);
        EXPECT_EQ(job.access.TrackNeedsLimiter(), std::vector<bool>{true}) << name;
        const double played = ReadIntoSilence(output, kRate);
        EXPECT_NEAR(job.Records("Process").at(0).maxTruePeak, played, 0.1) << name;
        if (fromEnd <= kDelay)
        {
            EXPECT_LE(played, -1.0) << name;
        }
    }
}

} // namespace
