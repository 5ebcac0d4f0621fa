// Plenio against libebur128, an independent meter, on the synthetic programmes. Plenio's
// readings are taken unrounded from its driver linked into the test; the plug-in library's
// log must carry the same readings, rounded to a tenth.

#include "tests/support/PeerMeter.h"
#include "host/JobLog.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/InProcessMeter.h"
#include "tests/support/Programmes.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>

namespace
{

// libebur128 interpolates true peaks with a filter of its own, hence the wider margin.
constexpr double kIntegratedAgreement = 0.1; // LU
constexpr double kTruePeakAgreement = 0.3;   // dB

// The rates at which the programmes are compared here; compare_meters in bench/ covers all.
constexpr int kTestRates[] = {44100, 48000};

using ProgrammeAtRate = std::tuple<size_t, int>; // index in kProgrammes, sample rate

class PeerMeter : public PluginTest, public testing::WithParamInterface<ProgrammeAtRate>
{
};

TEST_P(PeerMeter, AgreesOnIntegratedLoudnessAndTruePeak)
{
    const auto [index, rate] = GetParam();
    const Programme programme = MakeProgramme(kProgrammes[index], rate);
    const Levels plenio = InProcessLevels(programme);
    const Levels peer = PeerLevels(programme.channels, rate);
    const double dI = plenio.integrated - peer.integrated;
    const double dLra = plenio.range - peer.range;
    const double dTp = plenio.truePeak - peer.truePeak;
    std::printf("%s at %d Hz: Plenio I %.3f LRA %.2f TP %.3f, libebur128 I %.3f LRA %.2f "
                "TP %.3f, dI %+.3f dLRA %+.2f dTP %+.3f\n",
                programme.name.c_str(), rate, plenio.integrated, plenio.range, plenio.truePeak,
                peer.integrated, peer.range, peer.truePeak, dI, dLra, dTp);
    RecordProperty("dI", std::to_string(dI));
    RecordProperty("dLRA", std::to_string(dLra));
    RecordProperty("dTP", std::to_string(dTp));
    EXPECT_LE(std::abs(dI), kIntegratedAgreement);
    EXPECT_LE(std::abs(dTp), kTruePeakAgreement);

    // The same programme through the plug-in library: its row holds these readings.
    const int passes = 1;
    RunJob(X(), Open(), ParameterXml(passes, programme.layoutCode, LogFolder(), programme.name),
           rate, programme.channels, passes);
    Unload();
    const std::vector<LogRow> rows =
        FindJobRows(LogText(LogFolder()), programme.name, {"Analysis"});
    ASSERT_EQ(rows.size(), 1u) << LogText(LogFolder());
    EXPECT_NEAR(std::stod(rows[0].integrated), plenio.integrated, 0.05 + 1e-6);
    EXPECT_NEAR(std::stod(rows[0].range), plenio.range, 0.05 + 1e-6);
    EXPECT_NEAR(std::stod(rows[0].truePeak), plenio.truePeak, 0.05 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Programmes, PeerMeter,
                         testing::Combine(testing::Range(size_t{0}, std::size(kProgrammes)),
                                          testing::ValuesIn(kTestRates)),
                         [](const testing::TestParamInfo<ProgrammeAtRate>& info)
                         {
                             return std::string(kProgrammes[std::get<0>(info.param)].name) +
                                    "_at_" + std::to_string(std::get<1>(info.param));
                         });

} // namespace
