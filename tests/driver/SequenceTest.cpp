/*
 * Drives DelayAudio's sequence and pass lifecycle, reading its internals through
 * DelayAudioTestAccess. StartSequence builds one meter, true-peak meter, limiter and result per
 * track, plus work buffers and per-channel blocks; a second start replaces them, and EndSequence
 * clears them and may repeat. A refused start throws PluginException with code 3 and leaves
 * nothing of the earlier sequence behind. StartPass needs a started sequence and a non-null index,
 * and a processing pass needs an analysis pass of the same sequence that has ended. The result
 * callbacks keep only strictly greater maxima.
 */
#include "driver/ResultCallbacks.h"
#include "interface/PluginException.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/TruePeakMeter.h"
#include "tests/driver/AudioJobFixture.h"
#include "tests/driver/DelayAudioTestAccess.h"

#include <gtest/gtest.h>

namespace
{

// Turns a start into a status: 0 on success, otherwise the PluginException's code; any other
// exception still propagates.
int32_t StatusOfStart(DelayAudio& audio)
{
    try
    {
        audio.StartSequence();
        return 0;
    }
    catch (const PluginException& e)
    {
        return e.Code();
    }
}

TEST(Sequence, StartBuildsOneSetOfObjectsPerTrack)
{
    struct Case
    {
        int32_t rate;
        // The expected product of the first true-peak meter's oversampling factor and the block
        // size at this rate.
        size_t work3;
    };
    for (const Case c : {Case{48000, 956}, Case{192000, 959}, Case{44100, 880}})
    {
        DelayAudio audio;
        DelayAudioTestAccess access{audio};
        // This layout yields two tracks from four channels, as the size checks below require.
        access.Configure(c.rate, 4, 1, {3, 2, 2, 2});
        audio.StartSequence();

        ASSERT_EQ(access.Results().size(), 2u);
        for (const TrackResult& r : access.Results())
        {
            // Before any audio arrives a result holds -70 integrated loudness and position 0.
            EXPECT_EQ(r.integrated, -70.0f);
            EXPECT_EQ(r.maxTruePeakPos, 0);
        }
        ASSERT_EQ(access.Meters().size(), 2u);
        for (const auto& meter : access.Meters())
            EXPECT_EQ(meter->GetMode(), 1); // gating on from the first block
        EXPECT_EQ(access.Limiters().size(), 2u);
        const size_t oversampling =
            static_cast<size_t>(access.TruePeakMeters()[0]->GetOversampling());
        EXPECT_EQ(oversampling * static_cast<size_t>(access.BlockSize()), c.work3);
        EXPECT_NE(access.Work(1), nullptr);
        EXPECT_NE(access.Work(3), nullptr);
        EXPECT_EQ(access.ChannelBlocks().size(), 4u);
        EXPECT_EQ(access.ChannelOutput().size(), 4u);
    }
}

TEST(Sequence, SecondStartReplacesEveryObject)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    access.Configure(48000, 2, 1, {2, 2, 2, 2});
    audio.StartSequence();
    audio.StartSequence();
    // One of each, not two: the second start replaces the first sequence's objects instead of
    // adding to them.
    ASSERT_EQ(access.Meters().size(), 1u);
    ASSERT_EQ(access.TruePeakMeters().size(), 1u);
    ASSERT_EQ(access.Limiters().size(), 1u);
    EXPECT_EQ(access.Results().size(), 1u);
}

TEST(Sequence, RefusedStartsReleaseTheEarlierSequence)
{
    struct Case
    {
        const char* name;
        int32_t rate, channels, groups;
        std::array<int32_t, 4> codes;
    };
    const Case cases[] = {
        {"bad layout code", 48000, 2, 2, {2, 9, 2, 2}},
        {"unsupported rate", 32000, 2, 1, {2, 2, 2, 2}},
        {"no channels", 48000, 0, 1, {2, 2, 2, 2}},
        {"65 channels", 48000, 65, 1, {2, 2, 2, 2}},
        {"track beyond the channels", 48000, 4, 1, {4, 2, 2, 2}},
        {"no group", 48000, 2, 0, {2, 2, 2, 2}},
    };
    for (const Case& c : cases)
    {
        DelayAudio audio;
        DelayAudioTestAccess access{audio};
        // A valid sequence is built first, so the empty checks show that the refusal released it
        // rather than that nothing was ever built.
        access.Configure(48000, 2, 1, {2, 2, 2, 2});
        audio.StartSequence();
        access.Configure(c.rate, c.channels, c.groups, c.codes);
        EXPECT_EQ(StatusOfStart(audio), 3) << c.name;
        EXPECT_TRUE(access.Meters().empty()) << c.name;
        EXPECT_TRUE(access.Results().empty()) << c.name;
        EXPECT_EQ(access.Work(1), nullptr) << c.name;
    }
}

TEST(Sequence, StartBeforeConfigurationIsRefused)
{
    DelayAudio audio;
    EXPECT_EQ(StatusOfStart(audio), 3);
}

TEST(Sequence, EndTwiceIsHarmless)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    audio.EndSequence();
    access.Configure(48000, 2, 1, {2, 2, 2, 2});
    audio.StartSequence();
    audio.EndSequence();
    audio.EndSequence();
    EXPECT_TRUE(access.Meters().empty());
    EXPECT_TRUE(access.ChannelBlocks().empty());
}

TEST(Sequence, StartPassSetsIndexAndCounter)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    const int32_t seven = 7;
    EXPECT_THROW(audio.StartPass(&seven), PluginException); // no sequence yet
    access.Configure(48000, 2, 1, {2, 2, 2, 2}, 1);
    audio.StartSequence();
    // With a sequence in place, the null index alone causes this refusal.
    EXPECT_THROW(audio.StartPass(nullptr), PluginException);
    audio.StartPass(&seven);
    EXPECT_EQ(access.PassIndex(), 7);
    EXPECT_EQ(access.FrameCounter(), 0);
}

// A processing pass starts only with the gains that an analysis pass of its own sequence decided
// and ended with; a refused start changes nothing.
TEST(Sequence, ProcessingPassNeedsTheGainsOfItsOwnAnalysis)
{
    using audio_job::StatusOf;
    // Two passes over one second of sine on both channels, so an analysis pass and a processing
    // pass can be run.
    audio_job::AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 2);
    audio_job::Programme input(2, 48000);
    for (int c = 0; c < input.channels; ++c)
        input.Fill(c, audio_job::SineAtLoudness(48000, -30.0));
    const int32_t analysis = 0;
    const int32_t processing = 1;
    const auto startProcessing = [&]
    { return StatusOf([&] { job.audio.StartPass(&processing); }); };

    job.audio.StartSequence();
    EXPECT_EQ(startProcessing(), 3) << "no analysis yet";
    job.RunPass(analysis, input, 4800);
    ASSERT_EQ(startProcessing(), 0) << "after the analysis";
    job.audio.EndPass();

    // The same tracks still refuse: the gains must come from an analysis run inside the current
    // sequence.
    job.audio.StartSequence(); // the same tracks: the gains left over fit them
    EXPECT_EQ(startProcessing(), 3) << "the gains of the previous sequence";
    job.audio.EndSequence();
    job.audio.StartSequence();
    EXPECT_EQ(startProcessing(), 3) << "the previous sequence ended";

    // An analysis that has started and taken frames but not ended; the refused processing start
    // must leave its index and frame counter untouched.
    job.audio.StartPass(&analysis);
    job.Deliver(input, 0, 4800);
    EXPECT_EQ(startProcessing(), 3) << "the analysis has not ended";
    EXPECT_EQ(job.access.PassIndex(), 0);
    EXPECT_EQ(job.access.FrameCounter(), 4800) << "the analysis pass runs on";
    job.audio.EndPass();
    EXPECT_EQ(startProcessing(), 0) << "after the new analysis";
}

TEST(ResultCallbacks, KeepStrictlyGreaterMaximaWithTheEarlierPosition)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    access.Configure(48000, 2, 1, {2, 2, 2, 2});
    audio.StartSequence();
    const MeterCallbacks& table = ProcessMeterCallbacks();

    // Equal values keep the earlier position, so 100 stays; the later -70 is lower and is dropped.
    table.onMomentary(-30.0f, 100, 0, &audio);
    table.onMomentary(-30.0f, 200, 0, &audio); // a tie keeps 100
    table.onMomentary(-70.0f, 300, 0, &audio);
    // The true-peak callback is called directly rather than through the table; -4 at 20 is lower,
    // so -3 at 10 remains.
    OnMaxTruePeak(-3.0f, 10, 0, &audio);
    OnMaxTruePeak(-4.0f, 20, 0, &audio);
    // Without an owner nothing is written, so maxShortTerm keeps its starting -70.
    table.onShortTerm(-25.0f, 50, 0, nullptr); // no owner: ignored
    table.onIntegrated(-23.0f, 99, 0, &audio);
    table.onLoudnessRange(5.0f, 99, 0, &audio);
    // Track 7 does not exist in this one-track sequence, so integrated stays at -23.
    table.onIntegrated(-24.0f, 99, 7, &audio); // no such track: ignored

    const TrackResult& r = access.Results()[0];
    EXPECT_EQ(r.maxMomentary, -30.0f);
    EXPECT_EQ(r.maxMomentaryPos, 100);
    EXPECT_EQ(r.maxTruePeak, -3.0f);
    EXPECT_EQ(r.maxTruePeakPos, 10);
    EXPECT_EQ(r.maxShortTerm, -70.0f);
    EXPECT_EQ(r.integrated, -23.0f);
    EXPECT_EQ(r.loudnessRange, 5.0f);
}

} // namespace
