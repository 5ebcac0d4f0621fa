// An analysis pass whose end fails decides no gains: the processing pass that would follow is
// refused, also when an earlier job of the instance left gains for as many tracks.

#include "tests/reliability/FailingAllocator.h"
#include "tests/reliability/InProcessExports.h"
#include "tests/reliability/ReliabilityJobs.h"

#include <gtest/gtest.h>

namespace
{

TEST(FailedAnalysis, ProcessingPassIsRefusedRatherThanRunWithAnotherJobsGains)
{
    const TemporaryFolder temporary;
    const PluginExports& x = ArmedExports();
    DelayAudio* instance = nullptr;
    ASSERT_EQ(x.xOpen(&instance), PLENIO_STATUS_OK);
    ASSERT_EQ(x.xSetParameter(instance, ParameterXml(2, 2, temporary.Path(), "failed").c_str()),
              PLENIO_STATUS_OK);
    ASSERT_EQ(NegotiateFormats(x, instance, 2), PLENIO_STATUS_OK);
    const Channels programme = Tones({0.05, 0.05}, kJobRate / 2);
    Channels output(2);

    // The earlier job decides the gains of its one stereo track.
    ASSERT_EQ(x.xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    ASSERT_EQ(RunPass(x, instance, 0, programme, 0, output), PLENIO_STATUS_OK);
    ASSERT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);

    // The next job's analysis runs out of memory as it ends.
    ASSERT_EQ(x.xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    const int32_t analysis = 0;
    ASSERT_EQ(x.xStartPassEx(instance, &analysis), PLENIO_STATUS_OK);
    int32_t ready = 0;
    ASSERT_EQ(x.xDeliverPcmUnit(instance, 0, CountedPcmUnit(programme), &ready), PLENIO_STATUS_OK);
    FailingAllocator::Arm(1, true);
    const int32_t ended = x.xEndPass(instance);
    FailingAllocator::Disarm();
    ASSERT_EQ(ended, PLENIO_STATUS_OUT_OF_MEMORY);

    const int32_t processing = 1;
    EXPECT_EQ(x.xStartPassEx(instance, &processing), PLENIO_STATUS_FAILED);
    EXPECT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);
    EXPECT_EQ(x.xClose(instance), PLENIO_STATUS_OK);
}

} // namespace
