// How closely the plug-in library normalises the synthetic programmes: two-pass jobs to a
// target programme loudness at -1 dBTP, the output measured again by libebur128, not by Plenio.
// Where the analysis called for no limiting, the output must read the target; in every job its
// true peak must stay at the target true peak.

#include "host/JobLog.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/PeerMeter.h"
#include "tests/support/Programmes.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>

namespace
{

constexpr int kRate = 48000;
constexpr double kTargets[] = {-23.0, -16.0};
constexpr double kIntegratedAccuracy = 0.1; // LU, without limiting
constexpr double kTruePeakMargin = 0.1;     // dB above the target true peak

using ProgrammeAndTarget = std::tuple<size_t, double>; // index in kProgrammes, LUFS

class NormalisationAccuracy : public PluginTest,
                              public testing::WithParamInterface<ProgrammeAndTarget>
{
};

// Whether the analysis called for the limiter, as far as the logged analysis tells: the true
// peak raised by the gain change passes the target true peak. The log rounds both readings,
// so a programme that comes closer to the decision than that could go either way.
bool LimiterWorked(const LogRow& analysis, double target)
{
    const double headroom =
        kJobMaxTruePeak - (std::stod(analysis.truePeak) + target - std::stod(analysis.integrated));
    EXPECT_GT(std::abs(headroom), 0.1) << "too close to the limiting decision to tell";
    return headroom < 0.0;
}

TEST_P(NormalisationAccuracy, OutputReadsTheTargetsByAnIndependentMeter)
{
    const auto [index, target] = GetParam();
    const Programme programme = MakeProgramme(kProgrammes[index], kRate);
    const int passes = 2;
    const Channels output =
        RunJob(X(), Open(),
               ParameterXml(passes, programme.layoutCode, LogFolder(), programme.name, target),
               kRate, programme.channels, passes);
    Unload(); // the logger writes the job's rows
    const std::vector<LogRow> rows =
        FindJobRows(LogText(LogFolder()), programme.name, {"Analysis", "Process"});
    ASSERT_EQ(rows.size(), 2u) << LogText(LogFolder());
    const bool limited = LimiterWorked(rows[0], target);

    const Levels out = PeerLevels(output, kRate);
    std::printf("%s to %.1f LUFS%s: I %.3f (%+.3f from the target), TP %.3f dBTP\n",
                programme.name.c_str(), target, limited ? ", limited" : "", out.integrated,
                out.integrated - target, out.truePeak);
    RecordProperty("limited", limited ? "yes" : "no");
    RecordProperty("integrated", std::to_string(out.integrated));
    RecordProperty("truePeak", std::to_string(out.truePeak));
    if (!limited)
    {
        EXPECT_NEAR(out.integrated, target, kIntegratedAccuracy);
    }
    EXPECT_LE(out.truePeak, kJobMaxTruePeak + kTruePeakMargin);
}

// A programme that ends on a hit: 9.9 s of stereo noise at about -30 LUFS, then a 3 ms 1 kHz
// burst at -3 dBFS, all of it after the last whole block. The analysis reads the burst, so the
// track is limited, and the normalised output stays at the ceiling instead of clipping.
using EndingOnAHit = PluginTest;

TEST_F(EndingOnAHit, OutputStaysAtTheTargetTruePeakByAnIndependentMeter)
{
    constexpr double kPi = 3.14159265358979323846;
    const size_t noiseFrames = kRate * 99 / 10;
    const size_t burstFrames = kRate * 3 / 1000;
    std::mt19937 random(21);
    Channels programme(2, std::vector<int16_t>(noiseFrames + burstFrames));
    for (std::vector<int16_t>& channel : programme)
    {
        for (size_t i = 0; i < noiseFrames; ++i)
            channel[i] = static_cast<int16_t>(std::lround(
                0.03 * 32767.0 * (2.0 * double(random()) / double(std::mt19937::max()) - 1.0)));
        for (size_t i = noiseFrames; i < channel.size(); ++i)
            channel[i] = static_cast<int16_t>(
                std::lround(0.7079 * 32767.0 * std::sin(2.0 * kPi * 1000.0 * double(i) / kRate)));
    }
    const Channels output = RunJob(X(), Open(), ParameterXml(2, 2, LogFolder(), "ending on a hit"),
                                   kRate, programme, 2);
    Unload();
    const std::vector<LogRow> rows =
        FindJobRows(LogText(LogFolder()), "ending on a hit", {"Analysis", "Process"});
    ASSERT_EQ(rows.size(), 2u) << LogText(LogFolder());
    EXPECT_NEAR(std::stod(rows[0].truePeak), -3.0, 0.2);

    const Levels out = PeerLevels(output, kRate);
    std::printf("ending on a hit: analysis I %s TP %s, output TP %.3f dBTP\n",
                rows[0].integrated.c_str(), rows[0].truePeak.c_str(), out.truePeak);
    EXPECT_LE(out.truePeak, kJobMaxTruePeak + kTruePeakMargin);
}

INSTANTIATE_TEST_SUITE_P(Programmes, NormalisationAccuracy,
                         testing::Combine(testing::Range(size_t{0}, std::size(kProgrammes)),
                                          testing::ValuesIn(kTargets)),
                         [](const testing::TestParamInfo<ProgrammeAndTarget>& info)
                         {
                             return std::string(kProgrammes[std::get<0>(info.param)].name) +
                                    "_to_minus_" +
                                    std::to_string(static_cast<int>(-std::get<1>(info.param)));
                         });

} // namespace
