#include "tests/driver/AudioJobFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

using audio_job::AudioJob;
using audio_job::Programme;

// The gain the processing pass applies for a change of d dB.
float GainOf(float d)
{
    const auto exponent = static_cast<float>(double(d) / 20.0);
    return static_cast<float>(std::pow(10.0, double(exponent)));
}

// What the processing pass returns for an unlimited sample at a gain.
int16_t Gained(int16_t sample, float gain)
{
    const auto x = static_cast<float>(sample / 32767.0);
    return static_cast<int16_t>(std::lround(static_cast<float>(double(x) * gain) * 32767.0));
}

TEST(Normalisation, RaisesAQuietProgrammeToTheTarget)
{
    Programme input(2, 48000 * 6);
    input.Fill(0, audio_job::SineAtLoudness(48000, -30.0));
    input.Fill(1, audio_job::SineAtLoudness(48000, -30.0));
    AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 2);
    const Programme output = job.Run(input, 4800);

    const LogRecord analysis = job.Records("Analysis").at(0);
    const LogRecord process = job.Records("Process").at(0);
    EXPECT_NEAR(analysis.integrated, -30.0, 0.1);
    EXPECT_NEAR(process.integrated, -23.0, 0.1);
    EXPECT_NEAR(process.maxTruePeak, analysis.maxTruePeak + 7.0, 0.1);
    EXPECT_EQ(job.access.TrackNeedsLimiter(), std::vector<bool>{false});
    const float gain = GainOf(static_cast<float>(-23.0 - double(analysis.integrated)));
    ASSERT_EQ(job.access.TrackGains(), std::vector<float>{gain});

    ASSERT_EQ(output.frames, input.frames); // not limited: not delayed
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 1000; ++i)
            ASSERT_EQ(output.At(c, i), Gained(input.At(c, i), gain)) << c << " " << i;
}

// A track whose peaks would pass the target goes through the limiter and comes back 95 frames
// late; the other track in the same units is gained only and comes back at once.
// The processing pass reports the true peak of what it returns, not of the analysis pass's
// unprocessed end, which a loud ending would otherwise carry into its first block.
TEST(Normalisation, ProcessTruePeakIsThatOfTheReturnedAudio)
{
    const int rate = 48000;
    Programme input(2, rate * 4);
    const auto quiet = audio_job::Sine(rate, 997.0, -30.0, 0.5);
    const auto loudEnd = audio_job::Sine(rate, 997.0, -1.0, 0.5);
    for (int c = 0; c < 2; ++c)
        input.Fill(c,
                   [&](int32_t i) { return i < input.frames - rate / 10 ? quiet(i) : loudEnd(i); });
    AudioJob job(rate, 2, 1, {2, 2, 2, 2}, 2);
    job.access.SetTargets(-45.0f, -23.0f, -1.0f, 0);
    const Programme output = job.Run(input, 4800);

    const LogRecord process = job.Records("Process").at(0);
    EXPECT_NEAR(process.maxTruePeak, audio_job::TruePeakDb(output, 0, rate), 0.05);
    EXPECT_LT(process.maxTruePeak, -15.0);
}

TEST(Normalisation, LimitsOnlyTheTrackWhosePeaksWouldPassTheTarget)
{
    const int rate = 48000;
    Programme input(4, rate * 4);
    input.Fill(0, audio_job::TonesWithClicks(rate));
    input.Fill(1, audio_job::Sine(rate, 440.0, -30.0, 1.0));
    input.Fill(2, audio_job::Sine(rate, 997.0, -31.0, 1.2));
    input.Fill(3, audio_job::Sine(rate, 997.0, -31.0, 1.2));
    AudioJob job(rate, 4, 1, {3, 2, 2, 2}, 2);
    const Programme output = job.Run(input, 4800);

    ASSERT_EQ(job.access.TrackNeedsLimiter(), (std::vector<bool>{true, false}));
    const std::vector<float> gains = job.access.TrackGains();
    ASSERT_EQ(output.frames, input.frames);
    for (int32_t i = 0; i < 95; ++i)
    {
        EXPECT_EQ(output.At(0, i), 0) << i;
        EXPECT_EQ(output.At(1, i), 0) << i;
    }
    // The tone alone lies far below the limiter's knee: what leaves the delay is only gained.
    EXPECT_NE(output.At(0, 95), 0);
    EXPECT_EQ(output.At(0, 95), Gained(input.At(0, 0), gains[0]));
    EXPECT_EQ(output.At(1, 95), Gained(input.At(1, 0), gains[0]));
    EXPECT_NE(output.At(2, 0), 0);
    EXPECT_EQ(output.At(2, 0), Gained(input.At(2, 0), gains[1]));
    EXPECT_EQ(output.At(3, 0), Gained(input.At(3, 0), gains[1]));

    const std::vector<LogRecord> process = job.Records("Process");
    EXPECT_LE(process.at(0).maxTruePeak, -1.0f + 0.1f);
    EXPECT_LE(audio_job::SamplePeakDb(output, 0), -1.0 + 0.1);
    EXPECT_NEAR(process.at(1).integrated, -23.0, 0.1);
}

// Signals that push the limiter: short clicks, inter-sample peaks, bursts separated by digital
// silence (shorter than the look-ahead, so that the delay line still holds a burst while the
// limiter sees no peak) and, at 192 kHz, a sine whose exact zero samples come 95 frames after
// its peaks. Every processed true peak stays within 0.1 dB of the target, as the processing
// pass measures it and as a fresh meter measures the returned audio.
//
// Each programme ends in 50 ms of silence: the true-peak taps run on from the analysis pass
// into the processing pass, so a loud, unprocessed end of the analysis would otherwise show in
// the first processed block's true peak.
TEST(Normalisation, LimitedTruePeaksStayAtTheTarget)
{
    struct Case
    {
        const char* name;
        int rate;
        float targetLoudness;
        float targetMaxTruePeak;
        std::function<double(int32_t)> signal;
    };
    std::vector<Case> cases;
    for (const int rate : {44100, 48000, 96000, 192000})
    {
        cases.push_back({"clicks", rate, -23.0f, -1.0f, audio_job::TonesWithClicks(rate)});
        const auto isp = audio_job::Sine(rate, rate / 4.0, 0.0, audio_job::kPi / 4.0);
        cases.push_back({"inter-sample peaks", rate, -3.0f, -1.0f, [=](int32_t i) {
                             return (i % (rate / 2)) < rate / 20 ? isp(i) : 0.01 * isp(i);
                         }});
        const auto burst = audio_job::Sine(rate, 1000.0, -12.0);
        cases.push_back({"bursts and digital silence", rate, -12.0f, -20.0f, [=](int32_t i) {
                             return (i % (rate / 50 + 40)) < rate / 50 ? burst(i) : 0.0;
                         }});
    }
    cases.push_back(
        {"zero samples 95 frames after the peaks", 192000, -3.0f, -10.0f, [](int32_t i) {
             return std::pow(10.0, -3.0 / 20.0) * std::sin(2 * audio_job::kPi * i / 380);
         }});

    double worst = -100.0;
    std::string worstCase;
    for (const Case& c : cases)
    {
        Programme input(2, c.rate * 2);
        const int32_t silence = input.frames - c.rate / 20;
        for (int ch = 0; ch < 2; ++ch)
            input.Fill(ch, [&](int32_t i) { return i < silence ? c.signal(i) : 0.0; });
        AudioJob job(c.rate, 2, 1, {2, 2, 2, 2}, 2);
        job.access.SetTargets(c.targetLoudness, -23.0f, c.targetMaxTruePeak, 0);
        const Programme output = job.Run(input, 4800);

        const std::string name = std::string(c.name) + " at " + std::to_string(c.rate);
        ASSERT_EQ(job.access.TrackNeedsLimiter(), std::vector<bool>{true}) << name;
        const float processPeak = job.Records("Process").at(0).maxTruePeak;
        EXPECT_LE(processPeak, c.targetMaxTruePeak + 0.1f) << name;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double returned = audio_job::TruePeakDb(output, ch, c.rate);
            EXPECT_LE(returned, c.targetMaxTruePeak + 0.1) << name;
            for (const double peak : {double(processPeak), returned})
                if (peak - c.targetMaxTruePeak > worst)
                {
                    worst = peak - c.targetMaxTruePeak;
                    worstCase = name;
                }
        }
    }
    std::printf("Worst limited true peak: %+.3f dB against the target (%s)\n", worst,
                worstCase.c_str());
}

// Every pass but the first of a two-pass job processes, so a host may run 0, 1, 1 or 0, 1, 2 in
// one sequence: each processing pass starts with empty delay lines and histories and no held
// reduction, as the first did, rather than with the last 95 frames and the reduction of the
// one before it.
TEST(Normalisation, EveryProcessingPassStartsWithFreshLimiters)
{
    const int rate = 48000;
    Programme input(2, rate * 2);
    input.Fill(0, audio_job::TonesWithClicks(rate));
    input.Fill(1, audio_job::TonesWithClicks(rate));
    for (const int32_t later : {1, 2})
    {
        AudioJob job(rate, 2, 1, {2, 2, 2, 2}, 2);
        job.audio.StartSequence();
        job.RunPass(0, input, 4800);
        const Programme first = job.RunPass(1, input, 4800);
        const Programme second = job.RunPass(later, input, 4800);
        job.audio.EndSequence();

        ASSERT_EQ(job.access.TrackNeedsLimiter(), std::vector<bool>{true});
        ASSERT_EQ(second.frames, first.frames);
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < first.frames; ++i)
                ASSERT_EQ(second.At(c, i), first.At(c, i)) << later << ": " << c << " " << i;
    }
}

// White noise of the given peak amplitude, each frame's value hashed from its index
// (SplitMix64), so the same on every run.
std::function<double(int32_t)> WhiteNoise(double peak, uint64_t seed)
{
    return [=](int32_t i)
    {
        uint64_t z = seed + static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return peak * (double(z >> 11) / double(1ull << 52) - 1.0);
    };
}

// A programme that ends on a hit: 9.9 s of noise at about -30 LUFS, then a 3 ms 1 kHz burst at
// -3 dBFS, all of it after the last whole block. The analysis reads the burst, so the gain of
// about +7 dB sends the track through the limiter, and the returned audio stays under the
// ceiling rather than clipping.
TEST(Normalisation, AProgrammeEndingOnAHitIsLimitedUnderTheCeiling)
{
    const int rate = 48000;
    const int32_t noiseFrames = rate * 99 / 10;
    const int32_t burstFrames = rate * 3 / 1000;
    Programme input(2, noiseFrames + burstFrames);
    ASSERT_GE(input.frames % 239, burstFrames) << "the burst lies in the last partial block";
    const auto burst = audio_job::Sine(rate, 1000.0, -3.0, 0.5);
    for (int c = 0; c < 2; ++c)
    {
        const auto noise = WhiteNoise(0.03, 1 + static_cast<uint64_t>(c));
        input.Fill(c, [&](int32_t i) { return i < noiseFrames ? noise(i) : burst(i); });
    }
    AudioJob job(rate, 2, 1, {2, 2, 2, 2}, 2);
    const Programme output = job.Run(input, 4800);

    const LogRecord analysis = job.Records("Analysis").at(0);
    EXPECT_NEAR(analysis.integrated, -30.0, 1.5);
    EXPECT_NEAR(analysis.maxTruePeak, -3.0, 0.2);
    EXPECT_EQ(job.access.TrackNeedsLimiter(), std::vector<bool>{true});
    EXPECT_LE(job.Records("Process").at(0).maxTruePeak, -1.0f + 0.1f);
    for (int c = 0; c < 2; ++c)
        EXPECT_LE(audio_job::TruePeakDb(output, c, rate), -1.0 + 0.1) << c;
}

TEST(Normalisation, MaximumShortTermModeLowersALoudTrackAndNeverRaisesAQuietOne)
{
    Programme input(4, 48000 * 5);
    input.Fill(0, audio_job::SineAtLoudness(48000, -10.0));
    input.Fill(1, audio_job::SineAtLoudness(48000, -10.0));
    input.Fill(2, audio_job::SineAtLoudness(48000, -35.0));
    input.Fill(3, audio_job::SineAtLoudness(48000, -35.0));
    AudioJob job(48000, 4, 1, {3, 2, 2, 2}, 2);
    job.access.SetTargets(-23.0f, -23.0f, -1.0f, 1);
    const Programme output = job.Run(input, 4800);

    const std::vector<LogRecord> analysis = job.Records("Analysis");
    const std::vector<LogRecord> process = job.Records("Process");
    const auto d = static_cast<float>(-23.0 - double(analysis.at(0).maxShortTerm));
    EXPECT_NEAR(d, -13.0, 0.1);
    EXPECT_EQ(job.access.TrackGains(), (std::vector<float>{GainOf(d), 1.0f}));
    EXPECT_EQ(job.access.TrackNeedsLimiter(), (std::vector<bool>{false, false}));
    EXPECT_NEAR(process.at(0).maxShortTerm, -23.0, 0.1);
    EXPECT_NEAR(process.at(1).maxShortTerm, analysis.at(1).maxShortTerm, 0.01);
    for (int32_t i = 0; i < input.frames; ++i)
        ASSERT_EQ(output.At(2, i), input.At(2, i)) << i;
}

// A track that never passes the gates is left at gain 1 rather than raised by the whole
// distance from -70 to the target, and logs -70.
TEST(Normalisation, ASilentTrackKeepsGainOneAndLogsMinus70)
{
    Programme input(4, 48000 * 3);
    input.Fill(0, audio_job::SineAtLoudness(48000, -30.0));
    input.Fill(1, audio_job::SineAtLoudness(48000, -30.0));
    AudioJob job(48000, 4, 1, {3, 2, 2, 2}, 2);
    const Programme output = job.Run(input, 4800);

    EXPECT_EQ(job.access.TrackGains().at(1), 1.0f);
    EXPECT_EQ(job.access.TrackNeedsLimiter().at(1), false);
    for (const char* pass : {"Analysis", "Process"})
    {
        const LogRecord r = job.Records(pass).at(1);
        EXPECT_EQ(r.integrated, -70.0f) << pass;
        EXPECT_EQ(r.loudnessRange, -70.0f) << pass;
        EXPECT_EQ(r.maxTruePeak, -70.0f) << pass;
        EXPECT_EQ(r.maxMomentary, -70.0f) << pass;
    }
    for (int32_t i = 0; i < output.frames; ++i)
        ASSERT_EQ(output.At(2, i), 0) << i;
}

} // namespace
