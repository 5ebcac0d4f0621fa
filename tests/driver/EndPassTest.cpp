#include "loudness/LoudnessMeter.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"
#include "tests/driver/AudioJobFixture.h"

#include <gtest/gtest.h>

namespace
{

using audio_job::AudioJob;
using audio_job::Programme;

Programme StereoAtLoudness(int tracks, int32_t frames, double lufs)
{
    Programme p(2 * tracks, frames);
    for (int c = 0; c < p.channels; ++c)
        p.Fill(c, audio_job::SineAtLoudness(48000, lufs));
    return p;
}

// Which passes log, under which name, and after which the gains are decided.
TEST(EndPass, DecisionTable)
{
    struct Case
    {
        int32_t passes;
        int32_t passIndex;
        const char* logged; // null: nothing logged
        bool decidesGains;
    };
    const Case cases[] = {
        {2, 0, "Analysis", true}, {2, 1, "Process", false},  {2, 2, nullptr, false},
        {2, 7, nullptr, false},   {1, 0, "Analysis", false}, {1, 1, nullptr, false},
        {1, 2, nullptr, false},   {1, 7, nullptr, false},    {0, 0, nullptr, false},
        {3, 0, nullptr, false},   {3, 1, nullptr, false},    {0, 7, nullptr, false},
    };
    const Programme input = StereoAtLoudness(2, 48000, -30.0);
    for (const Case& c : cases)
    {
        AudioJob job(48000, 4, 1, {3, 2, 2, 2}, c.passes);
        job.audio.StartSequence();
        const bool processing = c.passes == 2 && c.passIndex != 0;
        if (processing) // a processing pass needs the gains of an analysis pass
        {
            job.RunPass(0, input, input.frames);
            job.records.clear();
        }
        const std::vector<float> gainsBefore = job.access.TrackGains();
        job.audio.StartPass(&c.passIndex);
        job.Deliver(input, 0, input.frames);
        job.audio.EndPass();

        const std::string name =
            std::to_string(c.passes) + " passes, index " + std::to_string(c.passIndex);
        if (c.logged == nullptr)
            EXPECT_TRUE(job.records.empty()) << name;
        else
        {
            ASSERT_EQ(job.records.size(), 2u) << name;
            for (const LogRecord& r : job.records)
                EXPECT_EQ(r.passName, c.logged) << name;
            EXPECT_EQ(job.records[1].firstChannel, 2) << name;
        }
        // The processing pass measures louder audio: gains decided after it would differ.
        EXPECT_EQ(job.access.TrackGains() != gainsBefore, c.decidesGains) << name;
        EXPECT_TRUE(job.access.ChannelBlocks()[0].empty()) << name;
    }
}

// Gains, limiting and thresholds from what the analysis found. Targets: -23 LUFS programme
// loudness, -23 LUFS maximum short-term loudness, -1 dBTP.
TEST(EndPass, GainAndLimitingDecisions)
{
    const float gainFor7Db = 2.2387211f;
    struct Case
    {
        const char* name;
        int32_t mode;
        float integrated;
        float maxShortTerm;
        float maxTruePeak;
        bool limited;
        float gain;
    };
    const Case cases[] = {
        {"peak lands exactly on the target", 0, -30.0f, -25.0f, -8.0f, false, gainFor7Db},
        {"peak 0.01 dB above the target", 0, -30.0f, -25.0f, -7.99f, true, gainFor7Db},
        {"loud programme lowered", 0, -20.0f, -18.0f, -3.0f, false, 0.70794576f},
        {"nothing gated: no gain", 0, -70.0f, -70.0f, -70.0f, false, 1.0f},
        {"nothing gated but a peak over the target", 0, -70.0f, -70.0f, -0.5f, true, 1.0f},
        {"short-term 3 dB above the target", 1, -30.0f, -20.0f, -5.0f, false, 0.70794576f},
        {"short-term below the target: never raised", 1, -40.0f, -30.0f, -0.5f, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        AudioJob job(48000, 1, 1, {1, 2, 2, 2}, 2);
        job.access.SetTargets(-23.0f, -23.0f, -1.0f, c.mode);
        job.audio.StartSequence();
        const int32_t analysis = 0;
        job.audio.StartPass(&analysis);
        TrackResult& r = job.access.Results()[0];
        r.integrated = c.integrated;
        r.maxShortTerm = c.maxShortTerm;
        r.maxTruePeak = c.maxTruePeak;
        r.maxTruePeakPos = 4800;
        job.audio.EndPass();

        EXPECT_EQ(job.access.TrackNeedsLimiter(), std::vector<bool>{c.limited}) << c.name;
        EXPECT_EQ(job.access.TrackGains(), std::vector<float>{c.gain}) << c.name;
        EXPECT_EQ(job.records.at(0).integrated, c.integrated) << c.name;
        EXPECT_EQ(job.records.at(0).maxTruePeak, c.maxTruePeak) << c.name;
        const TrackResult& reset = job.access.Results()[0];
        EXPECT_EQ(reset.integrated, -70.0f) << c.name;
        EXPECT_EQ(reset.maxTruePeak, -70.0f) << c.name;
        EXPECT_EQ(reset.maxTruePeakPos, 0) << c.name;
    }
}

// Every limiter, whether its track is limited or not, aims 0.2 dB below the target.
TEST(EndPass, EveryLimiterGetsTheThreshold)
{
    struct Case
    {
        float target;
        float threshold;
    };
    for (const Case c : {Case{-1.0f, -1.2000000476837158f}, Case{-2.0f, -2.2f}})
    {
        AudioJob job(48000, 4, 1, {3, 2, 2, 2}, 2);
        job.access.SetTargets(-23.0f, -23.0f, c.target, 0);
        job.audio.StartSequence();
        const int32_t analysis = 0;
        job.audio.StartPass(&analysis);
        job.access.Results()[0].maxTruePeak = 0.0f; // limited; track 1 is not
        job.audio.EndPass();
        ASSERT_EQ(job.access.TrackNeedsLimiter(), (std::vector<bool>{true, false}));
        for (const auto& limiter : job.access.Limiters())
            EXPECT_EQ(limiter->ThresholdDb(), c.threshold);
    }
}

// Records count channels over the tracks only and turn each maximum's position into its own
// time code.
TEST(EndPass, RecordsNumberTheTracksChannelsAndTimeTheirMaxima)
{
    struct Case
    {
        int32_t groups;
        std::array<int32_t, 4> codes;
        std::vector<std::pair<int32_t, int32_t>> channels;
    };
    const Case cases[] = {
        {2, {1, 2, 2, 2}, {{0, 0}, {1, 2}}},
        {2, {7, 8, 2, 2}, {{0, 5}, {6, 7}, {8, 9}, {10, 15}}},
        {1, {6, 2, 2, 2}, {{0, 5}}},
    };
    for (const Case& c : cases)
    {
        AudioJob job(48000, 16, c.groups, c.codes, 1);
        job.access.SetTimeCodeRate(25); // 1920 samples a frame
        job.audio.StartSequence();
        const int32_t zero = 0;
        job.audio.StartPass(&zero);
        for (TrackResult& r : job.access.Results())
        {
            r.maxTruePeakPos = 48000 * 3661 + 24000; // 1:01:01, frame 12
            r.maxShortTermPos = 48000 * 59;          // 0:00:59, frame 0
            r.maxMomentaryPos = 48000 * 7200 + 5760; // 2:00:00, frame 3
        }
        job.audio.EndPass();

        ASSERT_EQ(job.records.size(), c.channels.size());
        for (size_t t = 0; t < c.channels.size(); ++t)
        {
            const LogRecord& r = job.records[t];
            EXPECT_EQ(r.passName, "Analysis");
            EXPECT_EQ(r.firstChannel, c.channels[t].first) << t;
            EXPECT_EQ(r.lastChannel, c.channels[t].second) << t;
            const TimeCode tp = r.maxTruePeakTime;
            EXPECT_EQ((std::array<int, 4>{tp.hours, tp.minutes, tp.seconds, tp.subSecond}),
                      (std::array<int, 4>{1, 1, 1, 12}));
            const TimeCode st = r.maxShortTermTime;
            EXPECT_EQ((std::array<int, 4>{st.hours, st.minutes, st.seconds, st.subSecond}),
                      (std::array<int, 4>{0, 0, 59, 0}));
            const TimeCode m = r.maxMomentaryTime;
            EXPECT_EQ((std::array<int, 4>{m.hours, m.minutes, m.seconds, m.subSecond}),
                      (std::array<int, 4>{2, 0, 0, 3}));
        }
    }
}

// A hit in the frames after a pass's last whole block reaches the pass's row: the shorter
// block it ends on is measured for its true peak at the pass's last frame, at every rate, in
// the analysis of a two-pass job and in a one-pass job. The click lies alone in digital
// silence, so its true peak is its own sample.
TEST(EndPass, PeakInTheLastPartialBlockReachesTheRow)
{
    const int16_t click = -20000;
    const float expected = TruePeakMeter::ToDbtp(20000 / 32767.0f);
    for (const int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000})
    {
        const auto block = static_cast<int32_t>(double(rate) * double(0.005f));
        for (const int32_t last : {1, block / 2, block - 1})
            for (const int32_t passes : {2, 1})
            {
                const std::string name = std::to_string(rate) + " Hz, click " +
                                         std::to_string(last) + " frames before the end, " +
                                         std::to_string(passes) + " passes";
                AudioJob job(rate, 2, 1, {1, 2, 2, 2}, passes); // a mono track and a free channel
                job.access.SetTimeCodeRate(0);
                Programme input(2, 10 * block + last);
                input.At(0, input.frames - last) = click;
                input.At(1, input.frames - 1) = 32767; // belongs to no track: not measured
                job.audio.StartSequence();
                job.RunPass(0, input, 1000);

                const LogRecord analysis = job.Records("Analysis").at(0);
                EXPECT_EQ(analysis.maxTruePeak, expected) << name;
                TimeCode lastFrame;
                SignalMath::SamplesToTimeCode(input.frames - 1, 0, rate, &lastFrame);
                const TimeCode at = analysis.maxTruePeakTime;
                EXPECT_EQ((std::array<int, 4>{at.hours, at.minutes, at.seconds, at.subSecond}),
                          (std::array<int, 4>{lastFrame.hours, lastFrame.minutes, lastFrame.seconds,
                                              lastFrame.subSecond}))
                    << name;
            }
    }
}

// The end of a pass drops the blocks still being collected, once their true peaks are
// measured, and the output not fetched; the next pass starts its blocks afresh.
TEST(EndPass, DropsPartialBlocksAndUnfetchedOutput)
{
    AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 1);
    job.audio.StartSequence();
    const int32_t zero = 0;
    job.audio.StartPass(&zero);
    Programme first(2, 300);
    first.At(0, 250) = 30000; // in the second block, which stays partial
    EXPECT_EQ(job.Deliver(first, 0, 300), 1);
    job.audio.EndPass();
    EXPECT_EQ(job.records.at(0).maxTruePeak, TruePeakMeter::ToDbtp(30000 / 32767.0f));
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE(job.access.ChannelBlocks()[c].empty());
        EXPECT_TRUE(job.access.ChannelOutput()[c].empty());
    }

    const int32_t next = 1;
    job.audio.StartPass(&next);
    Programme second(2, 239);
    second.At(1, 10) = 30000;
    job.Deliver(second, 0, 239);
    EXPECT_EQ(job.access.Results()[0].maxTruePeakPos, 238);
    Programme fetched(2, 0);
    job.Fetch(fetched);
    EXPECT_TRUE(fetched == second);
}

// After the analysis of a one-pass job the meters stop gating; a further pass starts its
// measurement as the first did, gating its own audio only.
TEST(EndPass, OnePassAnalysisStopsTheGatingUntilTheNextPass)
{
    AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 1);
    job.audio.StartSequence();
    const int32_t zero = 0;
    job.audio.StartPass(&zero);
    const Programme quiet = StereoAtLoudness(1, 48000 * 2, -30.0);
    job.Deliver(quiet, 0, quiet.frames);
    job.audio.EndPass();
    EXPECT_NEAR(job.access.Results()[0].integrated, -30.0, 0.1);
    EXPECT_EQ(job.access.Meters()[0]->GetMode(), 0);

    const int32_t one = 1;
    job.audio.StartPass(&one);
    EXPECT_EQ(job.access.Meters()[0]->GetMode(), 1);
    const Programme loud = StereoAtLoudness(1, 48000 * 2, -20.0);
    job.Deliver(loud, 0, loud.frames);
    EXPECT_NEAR(job.access.Results()[0].integrated, -20.0, 0.1);
    EXPECT_NEAR(job.access.Results()[0].maxMomentary, -20.0, 0.1);
}

} // namespace
