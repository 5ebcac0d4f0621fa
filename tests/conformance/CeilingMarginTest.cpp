// How far above the target maximum true peak another meter reads the limited output. The
// limiter holds the plug-in's own reading (the standard's 4x interpolation at 44.1 and 48 kHz)
// 0.2 dB under the target; libebur128 interpolates with a filter of its own and reads bright
// content higher. Its reading must stay within the margin the README states: bright
// programmes, limited by 3 to 10 dB, at both ceilings the README names.

#include "host/JobLog.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/InProcessMeter.h"
#include "tests/support/PeerMeter.h"
#include "tests/support/Programmes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// The README's figure for libebur128 (up to 0.12 dB measured), with room for rounding.
constexpr double kLibebur128Margin = 0.15; // dB above the target maximum true peak

const double kPi = std::acos(-1.0);

// Deterministic uniform noise in [-1, 1).
class Noise
{
public:
    double Next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return double(state >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    }

private:
    uint64_t state = 12345u;
};

// 20 s of bright music-like stereo: chords of three band-limited sawtooth voices with
// harmonics up to 0.45 fs, hi-hats every 125 ms (noise through a one-pole high-pass) and
// snare-like full-band noise hits every 500 ms, each with a fast decay. Its true peaks lie
// where a 4x interpolation reads least exactly: near the top of the band.
Channels BrightProgramme(int rate)
{
    const auto frames = static_cast<size_t>(rate) * 20;
    const double roots[] = {220.0, 261.6, 329.6, 392.0, 440.0, 523.3};
    Noise noise;
    double highPassed[2] = {};
    double previous[2] = {};
    Channels channels(2, std::vector<int16_t>(frames));
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        const int chord = static_cast<int>(t / 2.0) % 6;
        double tones = 0.0;
        for (int v = 0; v < 3; ++v)
        {
            const double f = roots[(chord + 2 * v) % 6] * (v == 2 ? 2.0 : 1.0);
            for (int k = 1; f * k < 0.45 * rate && k < 40; ++k)
                tones += 0.08 * std::sin(2.0 * kPi * f * k * t + v + k) / k;
        }
        const double hat = 0.35 * std::exp(-60.0 * std::fmod(t, 0.125));
        const double snare = 0.5 * std::exp(-25.0 * std::fmod(t + 0.25, 0.5));
        for (size_t c = 0; c < 2; ++c)
        {
            const double white = noise.Next();
            highPassed[c] = 0.85 * (highPassed[c] + white - previous[c]);
            previous[c] = white;
            const double v = (c == 0 ? 1.0 : 0.9) * tones + hat * highPassed[c] + snare * white;
            channels[c][i] =
                static_cast<int16_t>(std::lround(std::clamp(0.5 * v, -1.0, 1.0) * 32767.0));
        }
    }
    return channels;
}

// The parameter document of a two-pass job on a stereo track to targetLoudness with the given
// target maximum true peak, logged under the entry name.
std::string JobDocument(const std::filesystem::path& logFolder, const std::string& entryName,
                        double targetLoudness, double maxTruePeak)
{
    std::string xml = ParameterXml(2, 2, logFolder, entryName, targetLoudness);
    const std::string standard = "<MaxTP>-1.0</MaxTP>";
    const size_t at = xml.find(standard);
    if (at == std::string::npos)
        throw std::runtime_error("no target maximum true peak in " + xml);
    char value[32];
    std::snprintf(value, sizeof value, "<MaxTP>%.1f</MaxTP>", maxTruePeak);
    return xml.replace(at, standard.size(), value);
}

using RateAndCeiling = std::tuple<int, double>; // Hz, dBTP

class CeilingMargin : public PluginTest, public testing::WithParamInterface<RateAndCeiling>
{
};

TEST_P(CeilingMargin, Libebur128ReadsTheLimitedOutputWithinTheStatedMargin)
{
    const auto [rate, ceiling] = GetParam();
    const Programme programme{"bright", rate, 2, BrightProgramme(rate)};
    const Levels input = InProcessLevels(programme);
    for (const double excess : {3.0, 6.0, 10.0}) // dB the gained true peak passes the limiter's
    {
        const double target = input.integrated + (ceiling - 0.2 + excess - input.truePeak);
        const Channels output =
            RunJob(X(), Open(), JobDocument(LogFolder(), "bright", target, ceiling), rate,
                   programme.channels, 2);
        const double peak = PeerLevels(output, rate).truePeak;
        std::printf("limited by %.0f dB at %.1f dBTP: libebur128 reads %.3f dBTP (%+.3f)\n", excess,
                    ceiling, peak, peak - ceiling);
        EXPECT_LE(peak, ceiling + kLibebur128Margin) << "limited by " << excess << " dB";
    }
}

// 10 s of stereo noise about 50 dB under full scale with, on the first channel, one
// full-scale sample in the middle or a 5 ms burst of full-scale noise half a second before the
// end: limited by as much as the programme is raised.
Channels QuietWithAHit(int rate, bool burst)
{
    const auto frames = static_cast<size_t>(rate) * 10;
    const size_t hit = burst ? frames - static_cast<size_t>(rate) / 2 : frames / 2;
    const size_t hitFrames = burst ? static_cast<size_t>(rate) / 200 : 1;
    Noise noise;
    Channels channels(2, std::vector<int16_t>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c)
        {
            const bool loud = c == 0 && i >= hit && i < hit + hitFrames;
            const double v = loud ? (burst ? noise.Next() : 1.0) : 0.003 * noise.Next();
            channels[c][i] = static_cast<int16_t>(std::lround(v * 32767.0));
        }
    return channels;
}

// The README's figures for libebur128 on the deeply limited output at each rate, with room for
// rounding: where it interpolates more finely than the plug-in (2x against none at 176.4 kHz),
// full-band noise reads well above the target.
double DeepLimitingMargin(int rate)
{
    switch (rate)
    {
    case 88200:
        return 0.15;
    case 96000:
        return 0.4;
    case 176400:
        return 4.3;
    default:
        return kLibebur128Margin;
    }
}

class DeepLimiting : public PluginTest, public testing::WithParamInterface<int>
{
};

// Limited by 15 to 40 dB, the output's true peak stays at the target: the Process row reads
// it at or under the target, libebur128 within the stated margin.
TEST_P(DeepLimiting, OutputStaysAtTheTargetTruePeak)
{
    constexpr double kCeiling = -1.0;
    const int rate = GetParam();
    struct Job
    {
        std::string name;
        Channels output;
    };
    std::vector<Job> jobs;
    for (const bool burst : {false, true})
    {
        const Programme programme{"quiet", rate, 2, QuietWithAHit(rate, burst)};
        const Levels input = InProcessLevels(programme);
        for (const double reduction : {15.0, 20.0, 30.0, 40.0})
        {
            const double target = input.integrated + (kCeiling - 0.2 + reduction - input.truePeak);
            const std::string name = std::string(burst ? "a burst" : "one sample") +
                                     " limited by " + std::to_string(int(reduction)) + " dB";
            jobs.push_back(
                {name, RunJob(X(), Open(), JobDocument(LogFolder(), name, target, kCeiling), rate,
                              programme.channels, 2)});
        }
    }
    Unload(); // the logger writes the jobs' rows
    const std::string log = LogText(LogFolder());
    for (const Job& job : jobs)
    {
        const std::vector<LogRow> rows = FindJobRows(log, job.name, {"Analysis", "Process"});
        ASSERT_EQ(rows.size(), 2u) << job.name << "\n" << log;
        const double peak = PeerLevels(job.output, rate).truePeak;
        std::printf("%s at %d Hz: Process row %s dBTP, libebur128 %.3f dBTP\n", job.name.c_str(),
                    rate, rows[1].truePeak.c_str(), peak);
        EXPECT_LE(std::stod(rows[1].truePeak), kCeiling) << job.name;
        EXPECT_LE(peak, kCeiling + DeepLimitingMargin(rate)) << job.name;
    }
}

INSTANTIATE_TEST_SUITE_P(QuietWithAHit, DeepLimiting, testing::ValuesIn(kSampleRates));

INSTANTIATE_TEST_SUITE_P(Bright, CeilingMargin,
                         testing::Combine(testing::Values(44100, 48000),
                                          testing::Values(-1.0, -12.0)),
                         [](const testing::TestParamInfo<RateAndCeiling>& info)
                         {
                             return std::to_string(std::get<0>(info.param)) + "_at_minus_" +
                                    std::to_string(static_cast<int>(-std::get<1>(info.param)));
                         });

} // namespace
