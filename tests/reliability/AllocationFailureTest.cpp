// Memory running out at every allocation of a complete two-pass job: open, description and
// scheme, parameters, formats, sequence, both passes with their fetches, end, error message,
// close. For every allocation point N, the N-th allocation the plug-in makes on the host's
// thread fails (once, or from then on for good), and
// - every export answers 0 or 2, and the job stops at the first 2 as a host would;
// - the instance can still be ended and closed, also while memory stays exhausted;
// - every record handed in was released once, and the plug-in holds no allocation afterwards;
// - a job whose every call succeeded returned exactly the audio and the log rows of a job
//   without failures: no failure passes for success.
// The log writer's thread is not failed here (see LoggerUnderAllocationFailure below).

#include "log/VornSingletonLoudnessLogger.h"
#include "tests/driver/DelayAudioTestAccess.h"
#include "tests/reliability/FailingAllocator.h"
#include "tests/reliability/InProcessExports.h"
#include "tests/reliability/ReliabilityJobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace
{

// Half a second of a quiet stereo tone with full-scale clicks, which the normalising gain
// drives into the limiter: long enough for every meter to report, short enough to run the job
// once per allocation point.
Channels Programme()
{
    Channels programme = Tones({0.02, 0.02}, kJobRate / 2);
    for (size_t i = 1000; i < programme[0].size(); i += 9000)
        programme[0][i] = programme[1][i] = 32767;
    return programme;
}

struct JobOutcome
{
    int32_t status = PLENIO_STATUS_OK; // of the first call that failed
    const char* failedCall = "no call";
    bool allocationFailed = false;
    int64_t allocations = 0; // counted on the host's thread
    int64_t heldAfterwards = 0;
    Channels processed;
    std::string log;
};

class AllocationFailure : public testing::Test
{
protected:
    AllocationFailure() : logFolder(temporary.Path() / "logs")
    {
        setenv("HOME", temporary.Path().c_str(), 1);
    }

    JobOutcome RunJob(int64_t failAt, bool persistent)
    {
        std::error_code ignored;
        std::filesystem::remove(logFolder / "plugin.csv", ignored);
        Releases() = HandedInReleases{};
        const PluginExports& x = ArmedExports();
        JobOutcome outcome;
        // Room for the output beforehand, so that all the job leaves behind is the plug-in's.
        outcome.processed.resize(programme.size());
        for (std::vector<int16_t>& channel : outcome.processed)
            channel.reserve(programme[0].size());
        const int64_t liveBefore = FailingAllocator::Live();

        FailingAllocator::Arm(failAt, persistent);
        DelayAudio* instance = nullptr;
        if (Call(outcome, "xOpen", x.xOpen(&instance)))
        {
            RunSteps(x, instance, outcome);
            // A host ends and closes the instance after any failure, memory short or not.
            EXPECT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);
            EXPECT_EQ(x.xClose(instance), PLENIO_STATUS_OK);
        }
        else
            EXPECT_EQ(instance, nullptr) << "a failed xOpen hands out nothing";
        outcome.allocations = FailingAllocator::Counted();
        outcome.allocationFailed = FailingAllocator::HasFailed();
        FailingAllocator::Disarm();

        VornSingletonLoudnessLogger::getInstance().writePendingEntries();
        outcome.heldAfterwards = FailingAllocator::Live() - liveBefore;
        outcome.log = LogText(logFolder);
        return outcome;
    }

    // Notes the first failing call; true while every call succeeded.
    static bool Call(JobOutcome& outcome, const char* name, int32_t status)
    {
        if (outcome.status == PLENIO_STATUS_OK && status != PLENIO_STATUS_OK)
        {
            outcome.status = status;
            outcome.failedCall = name;
        }
        return outcome.status == PLENIO_STATUS_OK;
    }

    void RunSteps(const PluginExports& x, DelayAudio* instance, JobOutcome& outcome)
    {
        InstanceInformation info;
        InfoBuffer* scheme = nullptr;
        InfoBuffer* message = nullptr;
        Channels analysed(programme.size());
        const bool completed =
            Call(outcome, "xGetInstanceInformation", x.xGetInstanceInformation(instance, &info)) &&
            Call(outcome, "xGetParameterScheme", x.xGetParameterScheme(instance, &scheme)) &&
            Call(outcome, "xSetParameter", x.xSetParameter(instance, parameters.c_str())) &&
            Call(outcome, "formats", NegotiateFormats(x, instance, 2)) &&
            Call(outcome, "xStartSequenceEx", x.xStartSequenceEx(instance, 0)) &&
            Call(outcome, "analysis pass", RunPass(x, instance, 0, programme, 0, analysed)) &&
            Call(outcome, "processing pass",
                 RunPass(x, instance, 1, programme, 1, outcome.processed)) &&
            Call(outcome, "xEndSequence", x.xEndSequence(instance)) &&
            Call(outcome, "xGetErrorMessage", x.xGetErrorMessage(instance, &message));
        // A failed call hands out nothing.
        if (!completed && std::strcmp(outcome.failedCall, "xGetParameterScheme") == 0)
        {
            EXPECT_EQ(scheme, nullptr);
        }
        if (!completed && std::strcmp(outcome.failedCall, "xGetErrorMessage") == 0)
        {
            EXPECT_EQ(message, nullptr);
        }
        if (scheme != nullptr)
            scheme->release(scheme);
        if (message != nullptr)
            message->release(message);
    }

    // Checks what must hold whatever point failed.
    void CheckOutcome(const JobOutcome& outcome, const JobOutcome& reference, int64_t failAt,
                      bool persistent)
    {
        const std::string where = "allocation " + std::to_string(failAt) +
                                  (persistent ? " and all after it" : "") + " failed, " +
                                  outcome.failedCall + " refused";
        EXPECT_TRUE(outcome.allocationFailed) << where;
        EXPECT_TRUE(outcome.status == PLENIO_STATUS_OK ||
                    outcome.status == PLENIO_STATUS_OUT_OF_MEMORY)
            << where << ": status " << outcome.status;
        EXPECT_EQ(Releases().infoBuffers, Releases().infoBuffersMade) << where;
        EXPECT_EQ(Releases().pcmUnits, Releases().pcmUnitsMade) << where;
        EXPECT_EQ(outcome.heldAfterwards, 0) << where << ": allocations left behind";
        if (outcome.status == PLENIO_STATUS_OK)
        {
            EXPECT_EQ(outcome.processed, reference.processed) << where << " unnoticed";
            EXPECT_EQ(outcome.log, reference.log) << where << " unnoticed";
        }
    }

    TemporaryFolder temporary;
    const std::filesystem::path logFolder;
    const Channels programme = Programme();
    const std::string parameters = ParameterXml(2, 2, logFolder, "allocation");
};

// The points are shared out among shards that run side by side: every shard runs the job once
// for each of its points, failing that allocation once, or it and all after it.
constexpr int kShards = 4;

struct Sweep
{
    bool persistent;
    int shard;
};

void PrintTo(const Sweep& sweep, std::ostream* out)
{
    *out << (sweep.persistent ? "failing for good" : "failing once") << ", shard " << sweep.shard;
}

class AllocationFailureSweep : public AllocationFailure, public testing::WithParamInterface<Sweep>
{
};

TEST_P(AllocationFailureSweep, EveryAllocationOfATwoPassJobFailsCleanly)
{
    const Sweep sweep = GetParam();
    RunJob(FailingAllocator::kNever, false); // first-time set-up: the logger and its thread
    const JobOutcome reference = RunJob(FailingAllocator::kNever, false);
    ASSERT_EQ(reference.status, PLENIO_STATUS_OK) << reference.failedCall;
    ASSERT_EQ(reference.heldAfterwards, 0);
    ASSERT_EQ(reference.processed[0].size(), programme[0].size());
    ASSERT_EQ(reference.processed[0][94], 0) << "the limiter's delay: the job exercises it";
    ASSERT_NE(reference.log.find("allocation,Process,0,1,"), std::string::npos) << reference.log;
    const int64_t points = reference.allocations;
    ASSERT_GT(points, kShards);

    int64_t runs = 0;
    int64_t refused = 0;
    for (int64_t failAt = 1 + sweep.shard; failAt <= points; failAt += kShards)
    {
        const JobOutcome outcome = RunJob(failAt, sweep.persistent);
        CheckOutcome(outcome, reference, failAt, sweep.persistent);
        ++runs;
        refused += outcome.status == PLENIO_STATUS_OUT_OF_MEMORY ? 1 : 0;
        if (HasFailure())
            return; // the first point that breaks tells all
    }
    std::cout << "[ figures  ] " << points << " allocation points; shard " << sweep.shard
              << (sweep.persistent ? ", failing for good: " : ", failing once: ") << refused
              << " of " << runs << " jobs refused with status 2\n";
    RecordProperty("allocationPoints", std::to_string(points));
}

INSTANTIATE_TEST_SUITE_P(Shards, AllocationFailureSweep,
                         testing::Values(Sweep{false, 0}, Sweep{false, 1}, Sweep{false, 2},
                                         Sweep{false, 3}, Sweep{true, 0}, Sweep{true, 1},
                                         Sweep{true, 2}, Sweep{true, 3}),
                         [](const testing::TestParamInfo<Sweep>& info)
                         {
                             return std::string(info.param.persistent ? "ForGood" : "Once") +
                                    std::to_string(info.param.shard);
                         });

// What an analysis pass delivered one block per unit left behind.
struct BlockByBlockPass
{
    std::vector<int32_t> statuses;    // of every delivery
    std::vector<int64_t> allocations; // the plug-in made in every delivery
    TrackResult result;               // of the track, before the pass ends
    int32_t frameCounter = 0;
};

constexpr size_t kNoFailure = std::numeric_limits<size_t>::max();

// The analysis pass of a two-pass job on a stereo programme, one block per unit, so that every
// block completes with its unit and a failed delivery leaves no frame of its unit unhandled.
// The first allocation of delivery failingUnit fails.
BlockByBlockPass AnalyseBlockByBlock(const Channels& programme, const std::string& parameters,
                                     size_t failingUnit)
{
    const PluginExports& x = ArmedExports();
    DelayAudio* instance = nullptr;
    EXPECT_EQ(x.xOpen(&instance), PLENIO_STATUS_OK);
    EXPECT_EQ(x.xSetParameter(instance, parameters.c_str()), PLENIO_STATUS_OK);
    EXPECT_EQ(NegotiateFormats(x, instance, static_cast<int32_t>(programme.size())),
              PLENIO_STATUS_OK);
    EXPECT_EQ(x.xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    const int32_t analysis = 0;
    EXPECT_EQ(x.xStartPassEx(instance, &analysis), PLENIO_STATUS_OK);
    const DelayAudioTestAccess access{*instance};
    const auto block = static_cast<size_t>(access.BlockSize());
    BlockByBlockPass pass;
    const size_t frames = programme[0].size();
    for (size_t first = 0; first < frames; first += block)
    {
        const Channels unit = Slice(programme, first, std::min(block, frames - first));
        int32_t ready = -1;
        FailingAllocator::Arm(pass.statuses.size() == failingUnit ? 1 : FailingAllocator::kNever);
        pass.statuses.push_back(x.xDeliverPcmUnit(instance, 0, CountedPcmUnit(unit), &ready));
        pass.allocations.push_back(FailingAllocator::Counted());
        FailingAllocator::Disarm();
    }
    pass.result = *instance->ResultOfTrack(0);
    pass.frameCounter = access.FrameCounter();
    EXPECT_EQ(x.xEndPass(instance), PLENIO_STATUS_OK);
    EXPECT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);
    EXPECT_EQ(x.xClose(instance), PLENIO_STATUS_OK);
    return pass;
}

// A delivery whose gating update runs out of memory fails with 2, and the host goes on with
// the rest of the pass. That value was reported before it was to be gated, and every block is
// measured in full, so all the failure costs is the value's place in the gating: the maxima and
// their positions are exactly those of the pass without the failure. The meter goes on
// reporting and gating (every maximum lies after the failure, in the loud end), and the frames
// of the failed delivery are counted, so no later position lags.
TEST_F(AllocationFailure, AFailedGatingUpdateCostsOnlyItsValue)
{
    const size_t quiet = kJobRate * 15 / 2;
    Channels programme = Tones({0.05, 0.04}, kJobRate * 10);
    const Channels loud = Tones({0.5, 0.4}, programme[0].size());
    for (size_t c = 0; c < programme.size(); ++c)
        std::copy(loud[c].begin() + quiet, loud[c].end(), programme[c].begin() + quiet);
    const std::string parameters = ParameterXml(2, 2, logFolder, "gating");
    const BlockByBlockPass reference = AnalyseBlockByBlock(programme, parameters, kNoFailure);
    ASSERT_EQ(reference.frameCounter, static_cast<int32_t>(programme[0].size()));
    ASSERT_GT(reference.result.maxMomentaryPos, static_cast<int32_t>(quiet));
    ASSERT_GT(reference.result.maxShortTermPos, static_cast<int32_t>(quiet));
    ASSERT_GT(reference.result.maxTruePeakPos, static_cast<int32_t>(quiet));

    // After the first unit (its buffers), only the gate lists allocate, as they grow: at the
    // first momentary value, the first short-term value and the 65th momentary value.
    std::vector<size_t> gatingUnits;
    for (size_t unit = 1; unit < reference.allocations.size(); ++unit)
        if (reference.allocations[unit] != 0)
            gatingUnits.push_back(unit);
    ASSERT_EQ(gatingUnits.size(), 3u);

    for (const size_t failing : gatingUnits)
    {
        SCOPED_TRACE("delivery " + std::to_string(failing) + " fails");
        const BlockByBlockPass failed = AnalyseBlockByBlock(programme, parameters, failing);
        std::vector<int32_t> statuses(reference.statuses.size(), PLENIO_STATUS_OK);
        statuses[failing] = PLENIO_STATUS_OUT_OF_MEMORY;
        EXPECT_EQ(failed.statuses, statuses);
        EXPECT_EQ(failed.frameCounter, reference.frameCounter);
        EXPECT_EQ(failed.result.maxMomentary, reference.result.maxMomentary);
        EXPECT_EQ(failed.result.maxMomentaryPos, reference.result.maxMomentaryPos);
        EXPECT_EQ(failed.result.maxShortTerm, reference.result.maxShortTerm);
        EXPECT_EQ(failed.result.maxShortTermPos, reference.result.maxShortTermPos);
        EXPECT_EQ(failed.result.maxTruePeak, reference.result.maxTruePeak);
        EXPECT_EQ(failed.result.maxTruePeakPos, reference.result.maxTruePeakPos);
        // One value fewer in the gating: near the full pass's results, not stuck before the end.
        EXPECT_NEAR(failed.result.integrated, reference.result.integrated, 0.1);
        EXPECT_NEAR(failed.result.loudnessRange, reference.result.loudnessRange, 1.0);
    }
}

// The writer's flush with an allocation failing at every point: it never lets the failure out
// (on the writer's own thread that would end the host process), every queued row leaves the
// queue, and only the row being written when memory ran out may be lost.
TEST_F(AllocationFailure, LoggerFlushSurvivesEveryAllocationFailure)
{
    VornSingletonLoudnessLogger& logger = VornSingletonLoudnessLogger::getInstance();
    const std::filesystem::path file = logFolder / "flush.csv";
    const auto queueRows = [&]
    {
        for (const char* name : {"first", "second", "third"})
            logger.addEntry(LogRecord{}, "flush", logFolder.string(), name, 25);
    };
    const auto flushArmed = [&](int64_t failAt)
    {
        FailingAllocator::Arm(failAt);
        {
            const FailingAllocator::ArmedScope armed;
            logger.writePendingEntries();
        }
        const int64_t counted = FailingAllocator::Counted();
        FailingAllocator::Disarm();
        return counted;
    };

    queueRows();
    const int64_t points = flushArmed(FailingAllocator::kNever);
    ASSERT_GT(points, 0);
    for (int64_t failAt = 1; failAt <= points; ++failAt)
    {
        std::filesystem::remove(file);
        queueRows();
        EXPECT_NO_THROW(flushArmed(failAt)) << "allocation " << failAt;
        logger.writePendingEntries();
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        int rows = 0;
        for (const char* name : {"first,", "second,", "third,"})
            rows += text.str().find(name) != std::string::npos ? 1 : 0;
        EXPECT_GE(rows, 2) << "allocation " << failAt << " lost more than its row:\n" << text.str();
    }
}

} // namespace
