#include "tests/allocation/CountingAllocator.h"
#include "tests/driver/AudioJobFixture.h"

#include <gtest/gtest.h>

#include <numeric>

// Once a sequence runs, the audio path allocates nothing per unit, block or frame: a delivery
// may only grow the output queues (the first unit of a pass) and the lists that grow with the
// programme (each meter's gating lists, which double in capacity and keep it from pass to
// pass); a fetch allocates exactly the unit it returns, the record and one array per channel.
namespace
{

using audio_job::AudioJob;
using audio_job::Programme;

constexpr int32_t kRate = 48000;
constexpr int32_t kUnitFrames = 4800;
constexpr int32_t kUnits = 100;

// The lists of a meter that grow with the programme: the values and the gated values of the
// integrated loudness and of the loudness range. Over the second half of a pass the programme
// doubles in length, so each doubles its capacity at most once; twice that leaves room for a
// list whose doubling falls on the boundary.
constexpr long kGrowthPerTrack = 2 * 4;

struct PassCounts
{
    std::vector<long> deliveries; // allocations of each delivery, in order
    std::vector<long> fetches;    // of each fetch; none in the analysis pass
};

// One pass in units, each delivery that reports output followed by a fetch; only the calls
// into the instance are counted.
PassCounts RunCountedPass(AudioJob& job, int32_t pass, const Programme& programme)
{
    PassCounts counts;
    counts.deliveries.reserve(kUnits);
    counts.fetches.reserve(kUnits);
    job.audio.StartPass(&pass);
    for (int32_t first = 0; first < programme.frames; first += kUnitFrames)
    {
        PcmUnit unit = audio_job::HostUnit(programme, first, kUnitFrames);
        int32_t ready = 0;
        long delivered = 0;
        {
            AllocationCount count;
            job.audio.DeliverPcmUnit(&unit, &ready);
            delivered = count.Count();
        }
        counts.deliveries.push_back(delivered);
        if (ready == 0)
            continue;
        PcmUnit* fetched = nullptr;
        int32_t more = 0;
        long fetchedAllocations = 0;
        {
            AllocationCount count;
            job.audio.FetchPcmUnit(&fetched, &more);
            fetchedAllocations = count.Count();
        }
        counts.fetches.push_back(fetchedAllocations);
        fetched->release(fetched);
    }
    job.audio.EndPass();
    return counts;
}

long SumOf(std::vector<long>::const_iterator first, std::vector<long>::const_iterator last)
{
    return std::accumulate(first, last, 0L);
}

// Two stereo tracks on channels 0 to 3; channels 4 and 5 belong to no track.
Programme TwoTracks(const std::function<double(int32_t)>& signal)
{
    Programme programme(6, kUnits * kUnitFrames);
    for (int c = 0; c < programme.channels; ++c)
        programme.Fill(c, c < 4 ? signal : audio_job::Sine(kRate, 100.0 * (c + 1), -20.0));
    return programme;
}

void ExpectFetchesAllocateTheUnitOnly(const PassCounts& counts, int channels)
{
    ASSERT_EQ(counts.fetches.size(), size_t(kUnits));
    for (size_t u = 0; u < counts.fetches.size(); ++u)
        EXPECT_EQ(counts.fetches[u], 1 + channels) << "fetch " << u;
}

// Growth only: over the second half of the pass at most a few doublings per track.
void ExpectDeliveriesOnlyGrowLists(const PassCounts& counts, int tracks)
{
    ASSERT_EQ(counts.deliveries.size(), size_t(kUnits));
    const auto half = counts.deliveries.begin() + kUnits / 2;
    EXPECT_LE(SumOf(half, counts.deliveries.end()), kGrowthPerTrack * tracks)
        << "allocations in the deliveries of the second half";
}

size_t DeliveriesThatAllocated(const PassCounts& counts)
{
    return static_cast<size_t>(std::count_if(counts.deliveries.begin() + 1, counts.deliveries.end(),
                                             [](long n) { return n != 0; }));
}

TEST(Allocation, OnePassJobGrowsOnlyItsListsAndFetchesOnlyTheUnit)
{
    const Programme programme = TwoTracks(audio_job::SineAtLoudness(kRate, -25.0));
    AudioJob job(kRate, programme.channels, 1, {3, 1, 1, 1}, 1);
    job.audio.StartSequence();
    const PassCounts counts = RunCountedPass(job, 0, programme);
    job.audio.EndSequence();

    ExpectDeliveriesOnlyGrowLists(counts, 2);
    ExpectFetchesAllocateTheUnitOnly(counts, programme.channels);
}

// The processing pass finds the output queues empty but the gating lists as long as the
// analysis left them: after its first unit nothing grows.
TEST(Allocation, ProcessingPassAllocatesNothingAfterItsFirstUnit)
{
    const Programme programme = TwoTracks(audio_job::SineAtLoudness(kRate, -30.0));
    AudioJob job(kRate, programme.channels, 1, {3, 1, 1, 1}, 2);
    job.audio.StartSequence();
    const PassCounts analysis = RunCountedPass(job, 0, programme);
    ASSERT_EQ(job.access.TrackNeedsLimiter(), (std::vector<bool>{false, false}));
    const PassCounts processing = RunCountedPass(job, 1, programme);
    job.audio.EndSequence();

    ExpectDeliveriesOnlyGrowLists(analysis, 2);
    EXPECT_TRUE(analysis.fetches.empty());
    EXPECT_EQ(DeliveriesThatAllocated(processing), 0u);
    ExpectFetchesAllocateTheUnitOnly(processing, programme.channels);
}

// The same for limited tracks: the limiter keeps its peak histories and delay lines in flat
// storage made when it is set up.
TEST(Allocation, LimitedProcessingPassAllocatesNothingAfterItsFirstUnit)
{
    const Programme programme = TwoTracks(audio_job::TonesWithClicks(kRate));
    AudioJob job(kRate, programme.channels, 1, {3, 1, 1, 1}, 2);
    job.audio.StartSequence();
    RunCountedPass(job, 0, programme);
    ASSERT_EQ(job.access.TrackNeedsLimiter(), (std::vector<bool>{true, true}));
    const PassCounts processing = RunCountedPass(job, 1, programme);
    job.audio.EndSequence();

    EXPECT_EQ(DeliveriesThatAllocated(processing), 0u);
    ExpectFetchesAllocateTheUnitOnly(processing, programme.channels);
}

} // namespace
