// Passes longer than the 32-bit frame counter: the counter and every position stop at the
// largest value it holds, and maxima found after that are reported there. The counter is
// started near its end rather than fed 2^31 frames.

#include "log/LogRecord.h"
#include "loudness/SignalMath.h"
#include "tests/driver/DelayAudioTestAccess.h"
#include "tests/driver/WatchedRecords.h"
#include "tests/reliability/InProcessExports.h"
#include "tests/reliability/ReliabilityJobs.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

TEST(LongPass, FrameCounterStopsAtTheLargestPositionAndLaterMaximaAreReportedThere)
{
    const TemporaryFolder temporary;
    const PluginExports& x = LinkedExports();
    DelayAudio* instance = nullptr;
    ASSERT_EQ(x.xOpen(&instance), PLENIO_STATUS_OK);
    DelayAudioTestAccess access{*instance};
    WatchedRecords logged("long");
    const std::vector<LogRecord>& records = logged.records;
    ASSERT_EQ(x.xSetParameter(instance, ParameterXml(1, 2, temporary.Path(), "long").c_str()),
              PLENIO_STATUS_OK);
    ASSERT_EQ(NegotiateFormats(x, instance, 2), PLENIO_STATUS_OK);
    ASSERT_EQ(x.xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    int32_t pass = 0;
    ASSERT_EQ(x.xStartPassEx(instance, &pass), PLENIO_STATUS_OK);

    // About 12 h 25 min into the pass: 1000 frames before the counter's end, a quiet tone;
    // from a second on, past the end, it is louder.
    access.SetFrameCounter(kLargest - 1000);
    Channels programme = Tones({0.05, 0.05}, 4 * kJobRate); // past the first 3 s window
    for (size_t i = kJobRate; i < programme[0].size(); ++i)
        programme[0][i] = programme[1][i] = static_cast<int16_t>(programme[0][i] * 16);
    Channels output(2);
    for (size_t first = 0; first < programme[0].size(); first += kJobUnitFrames)
    {
        int32_t ready = 0;
        ASSERT_EQ(x.xDeliverPcmUnit(
                      instance, 0, CountedPcmUnit(Slice(programme, first, kJobUnitFrames)), &ready),
                  PLENIO_STATUS_OK);
        PcmUnit* fetched = nullptr;
        int32_t more = 0;
        ASSERT_EQ(x.xFetchPcmUnit(instance, 0, &fetched, &more), PLENIO_STATUS_OK);
        TakeUnit(fetched, 2, output);
        EXPECT_EQ(access.FrameCounter(), kLargest);
    }
    EXPECT_EQ(output, programme) << "the audio goes on unchanged";
    ASSERT_EQ(x.xEndPass(instance), PLENIO_STATUS_OK);
    ASSERT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);
    x.xClose(instance);

    ASSERT_EQ(records.size(), 1u);
    TimeCode end{};
    SignalMath::SamplesToTimeCode(kLargest, 25, kJobRate, &end);
    EXPECT_EQ(end.hours, 12);
    EXPECT_EQ(end.minutes, 25);
    for (const TimeCode& time :
         {records[0].maxTruePeakTime, records[0].maxShortTermTime, records[0].maxMomentaryTime})
    {
        EXPECT_EQ(time.hours, end.hours);
        EXPECT_EQ(time.minutes, end.minutes);
        EXPECT_EQ(time.seconds, end.seconds);
        EXPECT_EQ(time.subSecond, end.subSecond);
    }
    EXPECT_GT(records[0].maxTruePeak, -3.0f) << "the loud second's peak, found past the end";
}

} // namespace
