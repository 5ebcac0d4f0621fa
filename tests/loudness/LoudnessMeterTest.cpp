/*
 * Tests the loudness meter and its K-weighting table: coefficients per rate against a
 * bilinear-transform design, window lengths and hops, when a full window is reported, channel
 * weights, mode changes, clearing of the gating, refused input and end-to-end readings.
 * RecordingMeter gathers the momentary, short-term, integrated and loudness-range reports into
 * vectors, and TrackFeeder drives whole tracks in blocks. The 40 Hz rate keeps windows short
 * enough to count reports sample by sample. Throughout, a window is reported only by the feed
 * after the one that filled it, and the report carries the position passed with that feed.
 */
#include "loudness/LoudnessMeter.h"
#include "loudness/KWeightingTable.h"
#include "tests/loudness/TrackFeeder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

using Reports = std::vector<RecordingMeter::Report>;
using FeedFunction = void (LoudnessMeter::*)(int, const float*, int, int);

// One of the meter's two windows: how to feed it and where its reports land.
struct WindowKind
{
    const char* name;
    // A member-function pointer, so a single checking lambda can drive either window through
    // (meter.*feed)(...).
    FeedFunction feed;
    // A pointer to the RecordingMeter vector that gathers this window's reports, read as
    // m.*reports.
    Reports RecordingMeter::*reports;
};

const WindowKind kMomentary{"momentary", &LoudnessMeter::FeedMomentary, &RecordingMeter::momentary};
const WindowKind kShortTerm{"short-term", &LoudnessMeter::FeedShortTerm,
                            &RecordingMeter::shortTerm};

// At 40 Hz the windows are 16 samples with a hop of 4 and 120 samples with a hop of 30.
constexpr int kSmallRate = 40;
// 0.4 s at 40 Hz, as 19200 is at 48 kHz in the table below.
constexpr int kSmallMomentary = 16;
// 3 s at 40 Hz, as 144000 is at 48 kHz.
constexpr int kSmallShortTerm = 120;

// The loudness the meter reports for a combined weighted mean square.
double LoudnessOf(double meanSquare)
{
    // A mean square of 1 gives -0.691, the value expected for a window of ones; 0.5 gives 10 *
    // log10(0.5) - 0.691 ≈ -3.701.
    return 10.0 * std::log10(meanSquare) - 0.691;
}

struct Biquad
{
    // a1 and a2 are the feedback terms after division by a0, so the leading feedback coefficient
    // is implicitly 1.
    double a1, a2, b0, b1, b2;
};

// The analogue K-weighting filters of ITU-R BS.1770 mapped to `rate` by the bilinear transform.
Biquad Stage1At(double rate)
{
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // k carries the rate, so the same analogue filter gives different digital coefficients at each
    // rate.
    const double k = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    // Every term is divided by a0, which matches the a[0] = 1 that ExpectStage compares against.
    return {2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0, (vh + vb * k / q + k * k) / a0,
            2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0};
}

Biquad Stage2At(double rate)
{
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(M_PI * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    // The second stage's feedforward terms are left unnormalized as 1, -2, 1, the same as the
    // stage-2 B column checked for 48 kHz.
    return {2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0, 1.0, -2.0, 1.0};
}

// Every table entry is the single-precision value nearest to the filter at its rate, so a slip
// of one unit in the last place shows.
void ExpectStage(const StageCoefficients& actual, const Biquad& expected, int rate)
{
    // The table stores a[0] as well, so it is checked against 1.
    const double a[] = {1.0, expected.a1, expected.a2};
    const double b[] = {expected.b0, expected.b1, expected.b2};
    for (int i = 0; i < 3; ++i)
    {
        // Exact equality against the double value rounded to float: the table must hold the
        // nearest float and nothing else.
        EXPECT_EQ(actual.a[i], static_cast<float>(a[i])) << rate << " a" << i;
        EXPECT_EQ(actual.b[i], static_cast<float>(b[i])) << rate << " b" << i;
    }
}

TEST(KWeighting, FortyEightKilohertzIsThePublishedPairInSinglePrecision)
{
    // 48 kHz must sit in column 1 of the table, since the loop below indexes that column directly.
    const int column = KWeightingTable::ColumnOf(48000);
    ASSERT_EQ(column, 1);
    const auto& v = KWeightingTable::values;
    // Literal double coefficients, each rounded to float before the comparison, so the table must
    // match them to the last bit.
    const double stage1A[] = {1.0, -1.69065929318241, 0.73248077421585};
    const double stage1B[] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double stage2A[] = {1.0, -1.99004745483398, 0.99007225036621};
    const double stage2B[] = {1.0, -2.0, 1.0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(v[KWeightingTable::kStage1A][column][i], static_cast<float>(stage1A[i]));
        EXPECT_EQ(v[KWeightingTable::kStage1B][column][i], static_cast<float>(stage1B[i]));
        EXPECT_EQ(v[KWeightingTable::kStage2A][column][i], static_cast<float>(stage2A[i]));
        EXPECT_EQ(v[KWeightingTable::kStage2B][column][i], static_cast<float>(stage2B[i]));
    }
}

TEST(KWeighting, MeterHandsOutTheFiltersForItsRate)
{
    struct Case
    {
        int meterRate;
        int filterRate;
    };
    const Case cases[] = {
        {44100, 44100},   {48000, 48000},   {88200, 88200}, {96000, 96000},
        {176400, 176400}, {192000, 192000}, {32000, 48000}, // no column: the 48 kHz filters
    };
    for (const Case& c : cases)
    {
        // A meter with no callbacks; Init alone chooses the coefficient column from the rate.
        LoudnessMeter meter({}, 0, nullptr);
        meter.Init(c.meterRate, 1);
        ExpectStage(meter.GetStage1Coefficients(), Stage1At(c.filterRate), c.meterRate);
        ExpectStage(meter.GetStage2Coefficients(), Stage2At(c.filterRate), c.meterRate);
    }
}

TEST(SlidingWindows, LengthAndHopAtEveryRate)
{
    struct Case
    {
        int rate;
        int momentary, momentaryHop, shortTerm, shortTermHop;
    };
    // Each row follows rate * 0.4, rate / 10, rate * 3 and rate * 3 / 4; for example 44100 gives
    // 17640, 4410, 132300 and 33075.
    const Case cases[] = {
        {44100, 17640, 4410, 132300, 33075},    {48000, 19200, 4800, 144000, 36000},
        {88200, 35280, 8820, 264600, 66150},    {96000, 38400, 9600, 288000, 72000},
        {176400, 70560, 17640, 529200, 132300}, {192000, 76800, 19200, 576000, 144000},
    };
    for (const Case& c : cases)
    {
        RecordingMeter m(c.rate, 1);
        // One buffer as long as the short-term window is enough for every feed, because the
        // longest single feed is one window.
        const std::vector<float> ones(c.shortTerm, 1.0f);
        auto check = [&](const WindowKind& kind, int length, int hop)
        {
            const Reports& reports = m.*kind.reports;
            auto feed = [&](int n) { (m.meter.*kind.feed)(0, ones.data(), n, 0); };
            // Exactly one window's worth only fills the window; the next sample makes the first
            // report, and a full hop beyond it makes the second.
            feed(length);
            EXPECT_EQ(reports.size(), 0u) << c.rate << ' ' << kind.name;
            feed(1);
            EXPECT_EQ(reports.size(), 1u) << c.rate << ' ' << kind.name;
            feed(hop - 1);
            EXPECT_EQ(reports.size(), 1u) << c.rate << ' ' << kind.name;
            feed(1);
            EXPECT_EQ(reports.size(), 2u) << c.rate << ' ' << kind.name;
        };
        check(kMomentary, c.momentary, c.momentaryHop);
        check(kShortTerm, c.shortTerm, c.shortTermHop);
    }
}

TEST(SlidingWindows, DriverBlocksAtFortyEightKilohertz)
{
    // The third argument is the track index that every report must carry, as checked below.
    TrackFeeder feeder(48000, 2, 5);
    ASSERT_EQ(feeder.blockSize, 239);
    std::vector<float> tone(145000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    feeder.FeedAll(tone);

    // Frames 0 to 19199 complete during block 80 (position 80 * 239 + 238), frames 4800 to
    // 23999 during block 100; the first 3 s during block 602.
    ASSERT_GE(feeder.momentary.size(), 2u);
    EXPECT_EQ(feeder.momentary[0].pos, 19358);
    EXPECT_EQ(feeder.momentary[1].pos, 24138);
    // 145000 samples pass 144000 only once; a second short-term report would need another 36000.
    ASSERT_EQ(feeder.shortTerm.size(), 1u);
    EXPECT_EQ(feeder.shortTerm[0].pos, 144116);

    for (const Reports* reports :
         {&feeder.momentary, &feeder.shortTerm, &feeder.integrated, &feeder.loudnessRange})
        for (const auto& r : *reports)
            EXPECT_EQ(r.trackIndex, 5);
    // An integrated value is reported alongside each momentary report, always at position 0 rather
    // than at the block position.
    ASSERT_EQ(feeder.integrated.size(), feeder.momentary.size());
    EXPECT_EQ(feeder.integrated[0].pos, 0);
    ASSERT_EQ(feeder.loudnessRange.size(), 1u);
    EXPECT_EQ(feeder.loudnessRange[0].pos, 0);
}

TEST(SlidingWindows, FullWindowIsReportedByTheNextFeedOncePerOverrun)
{
    RecordingMeter m(kSmallRate, 1);
    const std::vector<float> ones(kSmallMomentary, 1.0f);
    const std::vector<float> zeros(kSmallMomentary, 0.0f);
    auto feed = [&](const std::vector<float>& src, int n, int pos)
    { m.meter.FeedMomentary(0, src.data(), n, pos); };

    feed(ones, kSmallMomentary, 1); // exactly full: not yet reported
    feed(ones, 0, 2);               // an empty feed never reports
    EXPECT_TRUE(m.momentary.empty());

    feed(zeros, 1, 3);
    ASSERT_EQ(m.momentary.size(), 1u);
    // Sixteen ones give a mean square of exactly 1, so the float value is exactly -0.691.
    EXPECT_EQ(m.momentary[0].value, -0.691f);
    // The position is that of the feed that triggered the report, not of the feed that filled the
    // window.
    EXPECT_EQ(m.momentary[0].pos, 3);

    // 13 held + 13 new runs over three times: windows with 12, 8 and 4 of the ones left.
    feed(zeros, 13, 4);
    ASSERT_EQ(m.momentary.size(), 4u);
    // 12, 8 and 4 ones out of 16 give mean squares of 0.75, 0.5 and 0.25.
    const double meanSquares[] = {0.75, 0.5, 0.25};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m.momentary[1 + i].value, LoudnessOf(meanSquares[i]), 1e-5) << i;
        // All three overruns come from a single feed, so each report carries that feed's position,
        // 4.
        EXPECT_EQ(m.momentary[1 + i].pos, 4) << i;
    }
}

TEST(LoudnessMeter, FiveOneChannelWeights)
{
    struct Case
    {
        int loudChannel;
        double weight;
    };
    // Channel 3 weighs nothing, so a set whose only non-zero channel is 3 reads as silence; 1.41f
    // is widened from float, which keeps the meter's single-precision weight.
    const Case cases[] = {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 0.0}, {4, 1.41f}, {5, 1.41f}};
    const std::vector<float> ones(kSmallShortTerm, 1.0f);
    const std::vector<float> zeros(kSmallShortTerm, 0.0f);
    for (const Case& c : cases)
    {
        RecordingMeter m(kSmallRate, 6);
        auto feedAll = [&](int momentaryCount, int shortTermCount, int pos)
        {
            for (int ch = 0; ch < 6; ++ch)
            {
                const float* src = (ch == c.loudChannel ? ones : zeros).data();
                // Giving each channel its own position (pos + ch) shows which part's position the
                // set report takes.
                m.meter.FeedMomentary(ch, src, momentaryCount, pos + ch);
                m.meter.FeedShortTerm(ch, src, shortTermCount, pos + ch);
                // A set closes only with the sixth part, whatever its weight.
                const size_t expected = ch == 5 && momentaryCount == 1 ? 1u : 0u;
                EXPECT_EQ(m.momentary.size(), expected) << c.loudChannel << ' ' << ch;
                EXPECT_EQ(m.shortTerm.size(), expected) << c.loudChannel << ' ' << ch;
            }
        };
        // First fill every channel's windows exactly, which reports nothing; one more sample per
        // channel then closes one set.
        feedAll(kSmallMomentary, kSmallShortTerm, 0);
        feedAll(1, 1, 10);

        // With one channel of ones, the combined mean square is that channel's weight; 1.41 gives
        // 10 * log10(1.41) - 0.691 ≈ 0.801.
        const double expected = LoudnessOf(c.weight);
        for (const Reports* reports : {&m.momentary, &m.shortTerm})
        {
            ASSERT_EQ(reports->size(), 1u);
            if (c.weight == 0.0)
                EXPECT_EQ(reports->front().value, -std::numeric_limits<float>::infinity());
            else
                EXPECT_NEAR(reports->front().value, expected, 1e-5) << c.loudChannel;
            EXPECT_EQ(reports->front().pos, 10); // the position of the set's first part
        }
        // Silence never enters the gating.
        EXPECT_EQ(m.integrated.size(), c.weight == 0.0 ? 0u : 1u) << c.loudChannel;
    }
}

TEST(LoudnessMeter, SetModeEmptiesWindowsOnlyOnAChange)
{
    struct Case
    {
        int mode;
        int momentaryNeeded, shortTermNeeded; // samples after the change up to the next report
    };
    // The meter starts in mode 1, so SetMode(1) changes nothing and one sample reports; modes 0
    // and 2 empty both windows, so each needs a full window plus one.
    const Case cases[] = {
        {1, 1, 1},
        {0, kSmallMomentary + 1, kSmallShortTerm + 1},
        {2, kSmallMomentary + 1, kSmallShortTerm + 1},
    };
    const std::vector<float> ones(kSmallShortTerm + 1, 1.0f);
    for (const Case& c : cases)
    {
        RecordingMeter m(kSmallRate, 1); // gating on
        m.meter.FeedMomentary(0, ones.data(), kSmallMomentary, 0);
        m.meter.FeedShortTerm(0, ones.data(), kSmallShortTerm, 0);
        m.meter.SetMode(c.mode);
        auto check = [&](const WindowKind& kind, int needed)
        {
            (m.meter.*kind.feed)(0, ones.data(), needed - 1, 1);
            EXPECT_EQ((m.*kind.reports).size(), 0u) << c.mode << ' ' << kind.name;
            (m.meter.*kind.feed)(0, ones.data(), 1, 2);
            EXPECT_EQ((m.*kind.reports).size(), 1u) << c.mode << ' ' << kind.name;
        };
        check(kMomentary, c.momentaryNeeded);
        check(kShortTerm, c.shortTermNeeded);
        // Values are reported in every mode, but gated only in mode 1.
        const size_t gated = c.mode == 1 ? 1u : 0u;
        EXPECT_EQ(m.integrated.size(), gated) << c.mode;
        EXPECT_EQ(m.loudnessRange.size(), gated) << c.mode;
    }
}

TEST(LoudnessMeter, ClearGatingForgetsGatedValuesButKeepsWindows)
{
    RecordingMeter m(kSmallRate, 1);
    const std::vector<float> loud(kSmallShortTerm + 1, 1.0f);
    const std::vector<float> quiet(kSmallShortTerm, 0.1f);
    m.meter.FeedMomentary(0, loud.data(), kSmallMomentary + 1, 0);
    m.meter.FeedShortTerm(0, loud.data(), kSmallShortTerm + 1, 0);
    // The loud momentary report is the first value gated, so the integrated value equals it:
    // LoudnessOf(1) = -0.691.
    ASSERT_EQ(m.integrated.size(), 1u);
    EXPECT_NEAR(m.integrated[0].value, -0.691, 1e-5);

    m.meter.ClearGating();
    // 4 and 30 samples are exactly one hop of each window at 40 Hz, so each feed makes one more
    // report.
    m.meter.FeedMomentary(0, quiet.data(), 4, 1);
    m.meter.FeedShortTerm(0, quiet.data(), 30, 1);
    // The windows kept their loud samples (13 of 16, 91 of 120)...
    ASSERT_EQ(m.momentary.size(), 2u);
    // (13 + 3 * 0.01) / 16 ≈ 0.814, which gives about -1.583.
    EXPECT_NEAR(m.momentary[1].value, LoudnessOf((13 + 3 * 0.01) / 16), 1e-5);
    ASSERT_EQ(m.shortTerm.size(), 2u);
    EXPECT_NEAR(m.shortTerm[1].value, LoudnessOf((91 + 29 * 0.01) / 120), 1e-5);
    // ...but the gating starts afresh from the new values.
    ASSERT_EQ(m.integrated.size(), 2u);
    // With the gating restarted, the only gated value is the new momentary one, so the integrated
    // value equals it.
    EXPECT_NEAR(m.integrated[1].value, m.momentary[1].value, 1e-5);
    ASSERT_EQ(m.loudnessRange.size(), 2u);
    // A single short-term value after the clear leaves a loudness range of 0.
    EXPECT_EQ(m.loudnessRange[1].value, 0.0f);
}

TEST(LoudnessMeter, RefusesChannelsOutsideTheTrack)
{
    RecordingMeter m(kSmallRate, 2);
    // With 2 channels, valid indices are 0 and 1; anything outside throws std::out_of_range.
    EXPECT_THROW(m.meter.GetStage1State(2), std::out_of_range);
    EXPECT_THROW(m.meter.GetStage2State(-1), std::out_of_range);
    EXPECT_NO_THROW(m.meter.GetStage2State(1));

    const std::vector<float> ones(kSmallShortTerm + 1, 1.0f);
    for (int channel : {2, 7, -1})
    {
        // Feeds for channels outside the track are dropped without throwing and produce no report.
        m.meter.FeedMomentary(channel, ones.data(), kSmallShortTerm + 1, 0);
        m.meter.FeedShortTerm(channel, ones.data(), kSmallShortTerm + 1, 0);
    }
    // A negative count is ignored like an empty feed.
    m.meter.FeedMomentary(0, ones.data(), -5, 0);
    EXPECT_TRUE(m.momentary.empty());
    EXPECT_TRUE(m.shortTerm.empty());

    LoudnessMeter beforeInit({}, 0, nullptr);
    beforeInit.FeedMomentary(0, ones.data(), kSmallShortTerm + 1, 0);
    // Before Init there are no channel states, so even channel 0 is refused.
    EXPECT_THROW(beforeInit.GetStage1State(0), std::out_of_range);
}

TEST(LoudnessMeter, RefusesRatesThatLeaveNoWindow)
{
    // Each of these rates, including INT_MAX, must throw from Init rather than leave the meter
    // half set up.
    for (int rate : {0, 2, -48000, INT_MAX})
    {
        LoudnessMeter meter({}, 0, nullptr);
        EXPECT_THROW(meter.Init(rate, 2), std::invalid_argument) << rate;
    }
    // The smallest rate with a window: one sample, started afresh at every report.
    RecordingMeter m(3, 1);
    const float one = 1.0f;
    for (int i = 0; i < 4; ++i)
        m.meter.FeedMomentary(0, &one, 1, i);
    EXPECT_EQ(m.momentary.size(), 3u);
}

TEST(LoudnessMeter, NullCallbackSlotsAreSkipped)
{
    MeterCallbacks onlyMomentary;
    // Static, so the capture-less lambda can still count, since it has to convert to a plain
    // function pointer.
    static int calls = 0;
    onlyMomentary.onMomentary = [](float, int, int, void*) { ++calls; };
    LoudnessMeter meter(onlyMomentary, 0, nullptr);
    meter.Init(kSmallRate, 1);
    meter.SetMode(1);
    const std::vector<float> ones(kSmallShortTerm + 1, 1.0f);
    meter.FeedMomentary(0, ones.data(), kSmallMomentary + 1, 0);
    meter.FeedShortTerm(0, ones.data(), kSmallShortTerm + 1, 0);
    // In mode 1 the gated reports would also fire, but their slots are null and are skipped, so
    // only the one momentary call counts.
    EXPECT_EQ(calls, 1);
}

TEST(LoudnessMeter, SineAtMinus23DbfsReadsMinus23LufsAtEveryRate)
{
    // -23 dB as a linear amplitude, about 0.0708.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    for (int rate : {44100, 48000, 88200, 96000, 176400, 192000})
    {
        TrackFeeder feeder(rate, 2);
        // 20 s of tone, so many short-term windows are gated.
        std::vector<float> tone(20 * rate);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * i / rate));
        feeder.FeedAll(tone);
        ASSERT_FALSE(feeder.integrated.empty()) << rate;
        EXPECT_NEAR(feeder.integrated.back().value, -23.0, 0.1) << rate;
        ASSERT_FALSE(feeder.loudnessRange.empty()) << rate;
        // A steady tone has no spread of short-term loudness, so the range stays near 0.
        EXPECT_NEAR(feeder.loudnessRange.back().value, 0.0, 0.1) << rate;
    }
}

} // namespace
