#include "tests/driver/AudioJobFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{

using audio_job::AudioJob;
using audio_job::g_hostReleases;
using audio_job::Programme;
using audio_job::StatusOf;

void ExpectSameTimeCode(const TimeCode& a, const TimeCode& b, const char* what)
{
    EXPECT_EQ(a.hours, b.hours) << what;
    EXPECT_EQ(a.minutes, b.minutes) << what;
    EXPECT_EQ(a.seconds, b.seconds) << what;
    EXPECT_EQ(a.subSecond, b.subSecond) << what;
}

void ExpectSameRecords(const std::vector<LogRecord>& a, const std::vector<LogRecord>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].passName, b[i].passName);
        EXPECT_EQ(a[i].firstChannel, b[i].firstChannel);
        EXPECT_EQ(a[i].lastChannel, b[i].lastChannel);
        EXPECT_EQ(a[i].integrated, b[i].integrated) << i;
        EXPECT_EQ(a[i].loudnessRange, b[i].loudnessRange) << i;
        EXPECT_EQ(a[i].maxTruePeak, b[i].maxTruePeak) << i;
        EXPECT_EQ(a[i].maxShortTerm, b[i].maxShortTerm) << i;
        EXPECT_EQ(a[i].maxMomentary, b[i].maxMomentary) << i;
        ExpectSameTimeCode(a[i].maxTruePeakTime, b[i].maxTruePeakTime, "true peak");
        ExpectSameTimeCode(a[i].maxShortTermTime, b[i].maxShortTermTime, "short-term");
        ExpectSameTimeCode(a[i].maxMomentaryTime, b[i].maxMomentaryTime, "momentary");
    }
}

// At 48 kHz a block is 239 frames: the first completes at frame 238, the second at 477, and a
// block still incomplete when the pass ends is measured for its true peak by the end of the
// pass, at the pass's last frame.
TEST(AudioPath, BlocksCompleteAtTheirLastFrameAndPartialBlocksCountAtTheEnd)
{
    struct Case
    {
        int32_t clickFrame;
        int32_t expectedPos;
        bool atTheEnd; // found by the end of the pass only
    };
    // The interpolation filter delays a click by about six frames: one at frame 5 peaks in the
    // first block, one at 239 or 300 in the second.
    for (const Case c :
         {Case{5, 238, false}, Case{239, 477, false}, Case{300, 477, false}, Case{500, 599, true}})
    {
        AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 2);
        Programme p(2, 600); // blocks end at 238 and 477; 478 to 599 stay partial
        p.At(0, c.clickFrame) = 16000;
        job.audio.StartSequence();
        const int32_t analysis = 0;
        job.audio.StartPass(&analysis);
        job.Deliver(p, 0, p.frames);
        const TrackResult r = job.access.Results()[0];
        job.audio.EndPass();

        const LogRecord logged = job.Records("Analysis").at(0);
        EXPECT_GT(logged.maxTruePeak, -7.0f) << c.clickFrame;
        EXPECT_EQ(logged.maxTruePeakTime.subSecond, c.expectedPos * 1000 / 48000);
        if (c.atTheEnd)
        {
            EXPECT_EQ(r.maxTruePeak, -70.0f) << c.clickFrame;
            continue;
        }
        EXPECT_EQ(r.maxTruePeakPos, c.expectedPos) << c.clickFrame;
        EXPECT_EQ(logged.maxTruePeak, r.maxTruePeak);
    }
}

// 3.5 s over two stereo tracks and two free channels: track 0 a quiet tone with short loud
// clicks (limited at the default targets), track 1 quiet tones (not limited).
Programme MixedProgramme(int rate)
{
    Programme p(6, rate * 7 / 2);
    p.Fill(0, audio_job::TonesWithClicks(rate));
    p.Fill(1, audio_job::Sine(rate, 440.0, -30.0, 1.0));
    p.Fill(2, audio_job::Sine(rate, 997.0, -32.0, 0.7));
    p.Fill(3, audio_job::Sine(rate, 1500.0, -35.0, 0.2));
    p.Fill(4, audio_job::Sine(rate, 50.0, -3.0));
    p.Fill(5, [](int32_t i) { return ((i * 7919) % 2001 - 1000) / 1000.0; });
    return p;
}

TEST(AudioPath, UnitSizesGiveIdenticalResultsRecordsAndOutput)
{
    const Programme input = MixedProgramme(48000);
    AudioJob reference(48000, 6, 1, {3, 2, 2, 2}, 2);
    const Programme expected = reference.Run(input, input.frames);
    ASSERT_EQ(reference.access.TrackNeedsLimiter(), (std::vector<bool>{true, false}));
    ASSERT_EQ(reference.records.size(), 4u);

    for (const int32_t unitFrames : {1, 1000, 358})
    {
        AudioJob job(48000, 6, 1, {3, 2, 2, 2}, 2);
        const Programme output = job.Run(input, unitFrames);
        EXPECT_TRUE(output == expected) << unitFrames;
        ExpectSameRecords(job.records, reference.records);
    }
}

// Every 16-bit value comes back as it went in, on a track's channels, on channels a layout
// leaves free, on channels of no group and on channels from 32 on.
TEST(AudioPath, OnePassReturnsEverySampleValueUnchanged)
{
    Programme input(34, 65536);
    for (int c = 0; c < input.channels; ++c)
        for (int32_t i = 0; i < input.frames; ++i)
            input.At(c, i) = static_cast<int16_t>(static_cast<uint16_t>(i + c * 4099));
    AudioJob job(48000, 34, 1, {2, 2, 2, 2}, 1);
    const Programme output = job.Run(input, 4800);
    ASSERT_EQ(output.frames, input.frames);
    for (int c = 0; c < input.channels; ++c)
        for (int32_t i = 0; i < input.frames; ++i)
            ASSERT_EQ(output.At(c, i), input.At(c, i)) << "channel " << c << " frame " << i;
    EXPECT_EQ(job.Records("Analysis").size(), 1u);
}

// The one-pass job measures what it returns exactly as an analysis pass measures its input,
// and a processing pass at gain 1 returns its input and measures it alike.
TEST(AudioPath, OutputsAreMeasuredLikeInputs)
{
    const Programme input = MixedProgramme(48000);
    AudioJob onePass(48000, 6, 1, {3, 2, 2, 2}, 1);
    EXPECT_TRUE(onePass.Run(input, 4800) == input);

    AudioJob twoPass(48000, 6, 1, {3, 2, 2, 2}, 2);
    twoPass.access.SetTargets(-23.0f, 0.0f, 6.0f, 1); // short-term target above: gain 1
    EXPECT_TRUE(twoPass.Run(input, 4800) == input);
    ExpectSameRecords(onePass.records, twoPass.Records("Analysis"));

    const std::vector<LogRecord> analysis = twoPass.Records("Analysis");
    const std::vector<LogRecord> process = twoPass.Records("Process");
    ASSERT_EQ(process.size(), 2u);
    for (size_t t = 0; t < 2; ++t)
    {
        // The filter histories run on from the analysis pass, so only the very first blocks
        // can differ.
        EXPECT_NEAR(process[t].integrated, analysis[t].integrated, 0.01) << t;
        EXPECT_NEAR(process[t].maxShortTerm, analysis[t].maxShortTerm, 0.01) << t;
        EXPECT_NEAR(process[t].maxTruePeak, analysis[t].maxTruePeak, 0.001) << t;
    }
}

struct ModeSetup
{
    const char* name;
    int32_t passes;
    int32_t passIndex;
    int32_t flagAfterEmptyUnit;
};

constexpr ModeSetup kModes[] = {
    {"analysis", 2, 0, 0},
    {"processing", 2, 1, 1},
    {"one-pass", 1, 0, 1},
};

// Starts a sequence and a pass of the given mode; a processing pass follows an analysis pass
// that decided the gains.
void StartMode(AudioJob& job, const ModeSetup& mode)
{
    job.audio.StartSequence();
    if (mode.passes == 2 && mode.passIndex != 0)
    {
        const int32_t analysis = 0;
        job.audio.StartPass(&analysis);
        job.audio.EndPass();
    }
    job.audio.StartPass(&mode.passIndex);
}

TEST(AudioPath, NullUnitsAndUnitsWithoutFramesInEveryMode)
{
    for (const ModeSetup& mode : kModes)
    {
        AudioJob job(48000, 2, 1, {2, 2, 2, 2}, mode.passes);
        StartMode(job, mode);
        g_hostReleases = 0;

        int32_t ready = 7;
        job.audio.DeliverPcmUnit(nullptr, &ready);
        EXPECT_EQ(ready, mode.passIndex == 0 && mode.passes == 2 ? 0 : 7) << mode.name;
        EXPECT_EQ(g_hostReleases, 0) << mode.name;

        ready = 7;
        PcmUnit empty = audio_job::HostUnit(Programme(2, 1), 0, 0);
        job.audio.DeliverPcmUnit(&empty, &ready);
        EXPECT_EQ(ready, mode.flagAfterEmptyUnit) << mode.name;
        EXPECT_EQ(g_hostReleases, 1) << mode.name;

        // A unit without a release function is consumed all the same.
        Programme p(2, 300);
        PcmUnit unowned = audio_job::HostUnit(p, 0, 300);
        unowned.release = nullptr;
        job.audio.DeliverPcmUnit(&unowned, &ready);
        EXPECT_EQ(job.access.FrameCounter(), 300) << mode.name;
        EXPECT_EQ(g_hostReleases, 1) << mode.name;
    }
}

TEST(AudioPath, FetchAfterAnAnalysisDeliveryIsAnEmptyUnit)
{
    AudioJob job(48000, 3, 1, {2, 2, 2, 2}, 2);
    job.audio.StartSequence();
    const int32_t analysis = 0;
    job.audio.StartPass(&analysis);
    Programme p(3, 1000);
    p.Fill(0, audio_job::Sine(48000, 440.0, -6.0));
    EXPECT_EQ(job.Deliver(p, 0, p.frames), 0);

    Programme fetched(3, 0);
    job.Fetch(fetched); // checks kind, slots and strides
    EXPECT_EQ(fetched.frames, 0);
}

// The mode of a delivery, from the pass count and the pass index: in a two-pass job pass 0
// analyses (returns nothing) and every other pass processes (returns the gained audio); with any
// other pass count every pass returns the audio as it came.
TEST(AudioPath, ModeOfADeliveryByPassCountAndIndex)
{
    enum Mode
    {
        Analysis,
        OnePass,
        Processing
    };
    const char* const names[] = {"analysis", "one-pass", "processing"};
    const Mode table[4][3] = {
        {OnePass, OnePass, OnePass},        // 0 passes
        {OnePass, OnePass, OnePass},        // 1 pass
        {Analysis, Processing, Processing}, // 2 passes
        {OnePass, OnePass, OnePass},        // 3 passes
    };
    Programme input(2, 48000); // -30 LUFS: processing lifts it by 7 dB, without limiting
    for (int c = 0; c < input.channels; ++c)
        input.Fill(c, audio_job::SineAtLoudness(48000, -30.0));
    for (int32_t passes = 0; passes < 4; ++passes)
        for (int32_t index = 0; index < 3; ++index)
        {
            AudioJob job(48000, 2, 1, {2, 2, 2, 2}, passes);
            job.audio.StartSequence();
            job.RunPass(0, input, input.frames); // decides the gains of a two-pass job
            job.audio.StartPass(&index);
            Programme output(2, 0);
            const int32_t ready = job.Deliver(input, 0, input.frames);
            if (ready == 1)
                job.Fetch(output);
            const Mode mode = ready == 0 ? Analysis : output == input ? OnePass : Processing;
            EXPECT_STREQ(names[mode], names[table[passes][index]])
                << passes << " passes, pass index " << index;
        }
}

// Audio outside a started sequence and pass is refused, and a delivered unit is still released.
TEST(AudioPath, CallsOutsideASequenceOrPassAreRefused)
{
    enum Stage
    {
        Opened,
        InSequence,
        AfterEndPass,
        AfterEndSequence,
        ProcessingWithoutAnalysis
    };
    for (const Stage stage :
         {Opened, InSequence, AfterEndPass, AfterEndSequence, ProcessingWithoutAnalysis})
    {
        AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 2);
        const int32_t zero = 0;
        const int32_t one = 1;
        if (stage != Opened)
            job.audio.StartSequence();
        if (stage == AfterEndPass || stage == AfterEndSequence)
        {
            job.audio.StartPass(&zero);
            job.audio.EndPass();
        }
        if (stage == AfterEndSequence)
            job.audio.EndSequence();
        if (stage == ProcessingWithoutAnalysis)
        {
            EXPECT_EQ(StatusOf([&] { job.audio.StartPass(&one); }), 3);
        }

        g_hostReleases = 0;
        Programme p(2, 10);
        PcmUnit unit = audio_job::HostUnit(p, 0, 10);
        int32_t ready = 7;
        EXPECT_EQ(StatusOf([&] { job.audio.DeliverPcmUnit(&unit, &ready); }), 3) << stage;
        EXPECT_EQ(g_hostReleases, 1) << stage;
        EXPECT_EQ(ready, 7) << stage;

        PcmUnit* out = nullptr;
        int32_t more = 7;
        EXPECT_EQ(StatusOf([&] { job.audio.FetchPcmUnit(&out, &more); }), 3) << stage;
        EXPECT_EQ(out, nullptr) << stage;
        EXPECT_EQ(StatusOf([&] { job.audio.EndPass(); }), 3) << stage;
        EXPECT_EQ(job.access.FrameCounter(), 0) << stage;
    }
}

TEST(AudioPath, MalformedUnitsAreRefusedAndReleased)
{
    struct Case
    {
        const char* name;
        std::function<void(PcmUnit&)> spoil;
    };
    const Case cases[] = {
        {"negative frame count", [](PcmUnit& u) { u.frameCount = -1; }},
        {"no samples for a used channel", [](PcmUnit& u) { u.channelData[2] = nullptr; }},
    };
    for (const Case& c : cases)
    {
        AudioJob job(48000, 3, 1, {2, 2, 2, 2}, 1);
        job.audio.StartSequence();
        const int32_t zero = 0;
        job.audio.StartPass(&zero);
        g_hostReleases = 0;
        Programme p(3, 10);
        PcmUnit unit = audio_job::HostUnit(p, 0, 10);
        unit.channelData[3] = nullptr; // slots beyond the channel count are never read
        c.spoil(unit);
        int32_t ready = 7;
        EXPECT_EQ(StatusOf([&] { job.audio.DeliverPcmUnit(&unit, &ready); }), 3) << c.name;
        EXPECT_EQ(g_hostReleases, 1) << c.name;
        EXPECT_EQ(job.access.FrameCounter(), 0) << c.name;
        EXPECT_TRUE(job.access.ChannelOutput()[0].empty()) << c.name;
    }
}

TEST(AudioPath, FrameCounterStopsAtTheLargestInt)
{
    AudioJob job(48000, 2, 1, {2, 2, 2, 2}, 1);
    job.audio.StartSequence();
    const int32_t zero = 0;
    job.audio.StartPass(&zero);
    job.access.SetFrameCounter(INT_MAX - 100);
    Programme p(2, 1000);
    p.At(0, 900) = 20000;
    job.Deliver(p, 0, p.frames);
    EXPECT_EQ(job.access.FrameCounter(), INT_MAX);
    EXPECT_EQ(job.access.Results()[0].maxTruePeakPos, INT_MAX);
}

} // namespace
