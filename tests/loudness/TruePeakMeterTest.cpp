#include "loudness/TruePeakMeter.h"

#include "loudness/SignalMath.h"
#include "tests/loudness/TruePeakFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using truepeak_fixture::AsPcm16;
using truepeak_fixture::kRates;
using truepeak_fixture::MeasureTruePeakDb;
using truepeak_fixture::Rate;

using Phase = std::vector<float>;

// The published phases 0 and 1 of the BS.1770-4 interpolating filter; 2 and 3 are their
// reversals.
const Phase kPhase0{0.0017089843750f,  0.0109863281250f,  -0.0196533203125f, 0.0332031250000f,
                    -0.0594482421875f, 0.1373291015625f,  0.9721679687500f,  -0.1022949218750f,
                    0.0476074218750f,  -0.0266113281250f, 0.0148925781250f,  -0.0083007812500f};
const Phase kPhase1{-0.0291748046875f, 0.0292968750000f,  -0.0517578125000f, 0.0891113281250f,
                    -0.1665039062500f, 0.4650878906250f,  0.7797851562500f,  -0.2003173828125f,
                    0.1015625000000f,  -0.0582275390625f, 0.0330810546875f,  -0.0189208984375f};

Phase Reversed(const Phase& p)
{
    return Phase(p.rbegin(), p.rend());
}

const std::vector<Phase>& StandardPhases()
{
    static const std::vector<Phase> phases{kPhase0, kPhase1, Reversed(kPhase1), Reversed(kPhase0)};
    return phases;
}

Phase EntryCoefficients(const PhaseEntry& entry)
{
    return Phase(entry.coefficients, entry.coefficients + entry.count);
}

TEST(TruePeakMeter, PhaseTableAndTapsFollowTheRate)
{
    struct Case
    {
        int sampleRate;
        int phaseCount;
        int oversampling;
        std::vector<int> standardPhases; // the standard's phase in each entry
    };
    const Case cases[] = {
        {44100, 4, 4, {0, 1, 2, 3}}, {48000, 4, 4, {0, 1, 2, 3}}, {88200, 2, 2, {1, 3}},
        {96000, 2, 2, {1, 3}},       {176400, 0, 1, {}},          {192000, 0, 1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        TruePeakMeter meter;
        meter.Init(c.sampleRate, 2);
        EXPECT_EQ(meter.GetPhaseCount(), c.phaseCount);
        EXPECT_EQ(meter.GetOversampling(), c.oversampling);
        EXPECT_EQ(meter.GetPhaseTable() == nullptr, c.phaseCount == 0);
        for (int p = 0; p < c.phaseCount; ++p)
        {
            const PhaseEntry& entry = meter.GetPhaseTable()[p];
            ASSERT_EQ(entry.count, 12);
            EXPECT_EQ(EntryCoefficients(entry), StandardPhases()[c.standardPhases[p]]) << p;
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            RingBuffer* taps = meter.GetTaps(ch);
            ASSERT_EQ(taps->Size(), 12);
            float h[12];
            taps->ReadNewestFirst(h, 12);
            EXPECT_EQ(Phase(h, h + 12), Phase(12, 0.0f));
        }
    }
}

TEST(TruePeakMeter, PhasesHaveThePublishedOrientation)
{
    TruePeakMeter meter;
    meter.Init(48000, 1);
    const Phase p0 = EntryCoefficients(meter.GetPhaseTable()[0]);
    const Phase p1 = EntryCoefficients(meter.GetPhaseTable()[1]);
    EXPECT_EQ(std::max_element(p0.begin(), p0.end()) - p0.begin(), 6);
    EXPECT_EQ(p0[6], 0.97216796875f);
    EXPECT_EQ(std::max_element(p1.begin(), p1.end()) - p1.begin(), 6);
    EXPECT_EQ(p1[6], 0.77978515625f);
    EXPECT_EQ(EntryCoefficients(meter.GetPhaseTable()[2]), Reversed(p1));
    EXPECT_EQ(EntryCoefficients(meter.GetPhaseTable()[3]), Reversed(p0));
}

TEST(TruePeakMeter, ImpulseGivesEachPhaseCoefficientInTurn)
{
    TruePeakMeter meter;
    meter.Init(44100, 1);
    const float impulse[] = {1.0f, 0.0f, 0.0f};
    float y[12];
    SignalMath::Upsample(impulse, 3, meter.GetPhaseTable(), meter.GetPhaseCount(), y,
                         meter.GetTaps(0));
    EXPECT_EQ(Phase(y, y + 4),
              (Phase{0.001708984375f, -0.0291748046875f, -0.0189208984375f, -0.00830078125f}));
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(y[4 * k + p], StandardPhases()[p][k]) << "input " << k << " phase " << p;
}

TEST(TruePeakMeter, GetTapsRefusesChannelsOutsideTheTrack)
{
    TruePeakMeter meter;
    meter.Init(48000, 6);
    std::vector<RingBuffer*> rings;
    for (int ch = 0; ch < 6; ++ch)
        rings.push_back(meter.GetTaps(ch));
    EXPECT_EQ(std::set<RingBuffer*>(rings.begin(), rings.end()).size(), 6u);
    EXPECT_EQ(meter.GetTaps(5), rings[5]);
    EXPECT_THROW(meter.GetTaps(6), std::out_of_range);
    EXPECT_THROW(meter.GetTaps(-1), std::out_of_range);

    TruePeakMeter uninitialised;
    EXPECT_THROW(uninitialised.GetTaps(0), std::out_of_range);
}

TEST(TruePeakMeter, RefusesRatesWithoutATable)
{
    for (int rate : {0, -48000, 32000, 47999, 384000})
    {
        TruePeakMeter meter;
        EXPECT_THROW(meter.Init(rate, 2), std::invalid_argument) << rate;
        EXPECT_EQ(meter.GetPhaseTable(), nullptr);
        EXPECT_EQ(meter.GetPhaseCount(), 0);
        EXPECT_THROW(meter.GetTaps(0), std::out_of_range);
    }
}

TEST(TruePeakMeter, TapsCarryTheSignalFromBlockToBlock)
{
    std::vector<float> x(40);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.7 * double(i)) * 0.9);
    for (int rate : {48000, 96000})
    {
        SCOPED_TRACE(rate);
        TruePeakMeter whole, split;
        whole.Init(rate, 1);
        split.Init(rate, 1);
        const int f = whole.GetOversampling();
        std::vector<float> once(x.size() * f), twice(x.size() * f);
        SignalMath::Upsample(x.data(), 40, whole.GetPhaseTable(), whole.GetPhaseCount(),
                             once.data(), whole.GetTaps(0));
        SignalMath::Upsample(x.data(), 17, split.GetPhaseTable(), split.GetPhaseCount(),
                             twice.data(), split.GetTaps(0));
        SignalMath::Upsample(x.data() + 17, 23, split.GetPhaseTable(), split.GetPhaseCount(),
                             twice.data() + 17 * f, split.GetTaps(0));
        EXPECT_EQ(once, twice);
    }
}

// A sine of the given peak amplitude, frequency and phase (degrees), as 16-bit PCM, with
// raised-cosine fades of fadeSeconds at both ends.
std::vector<float> Sine(int sampleRate, double seconds, double amplitude, double frequency,
                        double phaseDegrees, double fadeSeconds = 0.0)
{
    const auto n = static_cast<std::size_t>(seconds * sampleRate);
    const auto fade = static_cast<std::size_t>(fadeSeconds * sampleRate);
    const double pi = std::acos(-1.0);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = amplitude * std::sin(2.0 * pi * frequency * double(i) / sampleRate +
                                        phaseDegrees * pi / 180);
        const std::size_t edge = std::min(i, n - 1 - i);
        if (edge < fade)
            v *= 0.5 - 0.5 * std::cos(pi * double(edge) / double(fade));
        x[i] = AsPcm16(v);
    }
    return x;
}

TEST(TruePeakMeter, FullScaleQuarterRateSineReadsItsInterSamplePeak)
{
    // Samples alternate in pairs at full scale; the waveform between them peaks at sqrt 2.
    const std::vector<float> x = Sine(48000, 1.0, std::sqrt(2.0), 12000.0, 45.0);
    ASSERT_EQ(*std::max_element(x.begin(), x.end()), 1.0f);
    EXPECT_NEAR(MeasureTruePeakDb(x, kRates[1]), 3.0f, 0.1f);
}

TEST(TruePeakMeter, ConformanceSignalsReadTheirTruePeak)
{
    // Tech 3341 cases 15 to 19: 1 s, 10 ms raised-cosine fades; tolerance +0.2 / -0.4 dB.
    struct Case
    {
        double amplitude;
        double cyclesPerSample;
        double phaseDegrees;
        float expectedDb;
    };
    const Case cases[] = {
        {0.5, 1.0 / 4, 0.0, -6.0f},  {0.5, 1.0 / 4, 45.0, -6.0f}, {0.5, 1.0 / 6, 60.0, -6.0f},
        {0.5, 1.0 / 8, 67.5, -6.0f}, {1.41, 1.0 / 4, 45.0, 3.0f},
    };
    for (const Rate rate : {kRates[0], kRates[1]})
        for (const Case& c : cases)
        {
            const std::vector<float> x =
                Sine(rate.sampleRate, 1.0, c.amplitude, c.cyclesPerSample * rate.sampleRate,
                     c.phaseDegrees, 0.010);
            const float db = MeasureTruePeakDb(x, rate);
            EXPECT_LE(db, c.expectedDb + 0.2f) << rate.sampleRate << " Hz, " << c.phaseDegrees;
            EXPECT_GE(db, c.expectedDb - 0.4f) << rate.sampleRate << " Hz, " << c.phaseDegrees;
        }
}

TEST(TruePeakMeter, Sine997AtMinus6ReadsMinus6AtEveryRate)
{
    for (const Rate& rate : kRates)
    {
        const std::vector<float> x =
            Sine(rate.sampleRate, 1.0, std::pow(10.0, -6.0 / 20.0), 997.0, 0.0);
        EXPECT_NEAR(MeasureTruePeakDb(x, rate), -6.0f, 0.2f) << rate.sampleRate;
    }
}

} // namespace

namespace
{

// The block's true peak as the full evaluation takes it: every oversampled value, then the
// block's own samples, made absolute, and their maximum.
float FullBlockPeak(TruePeakMeter& meter, const std::vector<float>& block)
{
    const int n = static_cast<int>(block.size());
    std::vector<float> values(block.size() * static_cast<size_t>(meter.GetOversampling()));
    SignalMath::Upsample(block.data(), n, meter.GetPhaseTable(), meter.GetPhaseCount(),
                         values.data(), meter.GetTaps(0));
    values.insert(values.end(), block.begin(), block.end());
    SignalMath::AbsInPlace(values.data(), static_cast<int>(values.size()));
    return SignalMath::MaxValue(values.data(), static_cast<int>(values.size()));
}

// A lone sample at -0.91 dBFS: the interpolation alone reads about -1.2 dBTP at 44.1 and
// 48 kHz, below the sample itself.
TEST(TruePeakMeter, BlockPeakNeverReadsBelowTheSamplePeak)
{
    const auto v = static_cast<float>(std::pow(10.0, -0.91 / 20.0));
    for (const Rate& rate : kRates)
    {
        SCOPED_TRACE(rate.sampleRate);
        TruePeakMeter meter;
        meter.Init(rate.sampleRate, 1);
        std::vector<float> block(static_cast<size_t>(rate.blockSize));
        block[block.size() / 2] = -v;
        std::vector<float> up(block.size() * static_cast<size_t>(meter.GetOversampling()));
        const std::optional<float> peak =
            meter.BlockPeakAbove(block.data(), rate.blockSize, 0, -70.0f, up.data());
        ASSERT_TRUE(peak.has_value());
        EXPECT_EQ(*peak, TruePeakMeter::ToDbtp(v));
    }
}

// Blocks of quiet noise with loud bursts, against floors below, among and above their peaks:
// the block peak is the full evaluation's wherever it passes the floor, no value otherwise,
// and the taps end as the full evaluation leaves them.
TEST(TruePeakMeter, BlockPeakAboveIsTheFullEvaluationWhereItPassesTheFloor)
{
    for (const Rate& rate : kRates)
        for (const float floorDbtp : {-70.0f, -30.0f, -8.0f, -3.0f, 1.0f})
        {
            SCOPED_TRACE(std::to_string(rate.sampleRate) + " Hz, floor " +
                         std::to_string(floorDbtp));
            TruePeakMeter fast;
            TruePeakMeter full;
            fast.Init(rate.sampleRate, 1);
            full.Init(rate.sampleRate, 1);
            std::vector<float> up(static_cast<size_t>(rate.blockSize * fast.GetOversampling()));
            uint32_t seed = 12345u;
            for (int b = 0; b < 20; ++b)
            {
                std::vector<float> block(static_cast<size_t>(rate.blockSize));
                for (size_t i = 0; i < block.size(); ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    const float noise = static_cast<int16_t>(seed >> 16) / 32767.0f;
                    const bool burst = (i / 37 + static_cast<size_t>(b)) % 7 == 0;
                    block[i] = noise * (burst ? 0.9f : 0.01f);
                }
                const float expected = TruePeakMeter::ToDbtp(FullBlockPeak(full, block));
                const std::optional<float> peak =
                    fast.BlockPeakAbove(block.data(), rate.blockSize, 0, floorDbtp, up.data());
                if (expected > floorDbtp)
                {
                    ASSERT_TRUE(peak.has_value()) << "block " << b;
                    EXPECT_EQ(*peak, expected) << "block " << b;
                }
                else
                    EXPECT_FALSE(peak.has_value()) << "block " << b;
                std::vector<float> fastTaps(TruePeakMeter::kTapCount);
                std::vector<float> fullTaps(TruePeakMeter::kTapCount);
                fast.GetTaps(0)->ReadNewestFirst(fastTaps.data(), TruePeakMeter::kTapCount);
                full.GetTaps(0)->ReadNewestFirst(fullTaps.data(), TruePeakMeter::kTapCount);
                ASSERT_EQ(fastTaps, fullTaps) << "block " << b;
            }
        }
}

// Samples of a tone at a quarter of the rate, 45 degrees off its crests, that ends with the
// sample before end: its inter-sample crests stand about 3 dB above its samples, and the
// interpolation, which lags the samples by about six, finds the last of them only in the
// values of the frames after the tone.
void PutQuarterRateTone(std::vector<float>& x, size_t end, float amplitude)
{
    constexpr float kSigns[] = {1.0f, 1.0f, -1.0f, -1.0f};
    const float sample = amplitude * std::sqrt(0.5f);
    for (size_t i = 0; i < 8; ++i)
        x[end - 8 + i] = kSigns[i % 4] * sample;
}

// The skipped stretches may not overlook a crest that only the values after the samples that
// make it show: the block's first stretch reads the previous block's last samples through the
// taps, and a later stretch the previous stretch's. The floor lies above every sample, below the
// crest, so only the interpolation can pass it.
TEST(TruePeakMeter, BlockPeakAboveFindsACrestThatTheSamplesBeforeAStretchMake)
{
    struct Case
    {
        const char* name;
        size_t toneEnd; // in the block, where its stretches of 16 end; 0: the block before's end
    };
    const Case cases[] = {
        {"the previous block's last samples", 0},
        {"the first stretch's last samples", 16},
        {"a later stretch's last samples", 64},
    };
    const float amplitude = 0.9f;
    const float floorDbtp = TruePeakMeter::ToDbtp(amplitude * 0.8f);
    for (const Rate& rate : kRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(rate.sampleRate) + " Hz, " + c.name);
            const auto n = static_cast<size_t>(rate.blockSize);
            std::vector<float> before(n);
            std::vector<float> block(n);
            if (c.toneEnd == 0)
                PutQuarterRateTone(before, n, amplitude);
            else
                PutQuarterRateTone(block, c.toneEnd, amplitude);
            ASSERT_LT(TruePeakMeter::ToDbtp(amplitude * std::sqrt(0.5f)), floorDbtp);

            TruePeakMeter fast;
            TruePeakMeter full;
            fast.Init(rate.sampleRate, 1);
            full.Init(rate.sampleRate, 1);
            std::vector<float> up(n * static_cast<size_t>(fast.GetOversampling()));
            FullBlockPeak(full, before);
            fast.BlockPeakAbove(before.data(), rate.blockSize, 0, -70.0f, up.data());

            const float expected = TruePeakMeter::ToDbtp(FullBlockPeak(full, block));
            const std::optional<float> peak =
                fast.BlockPeakAbove(block.data(), rate.blockSize, 0, floorDbtp, up.data());
            if (fast.GetPhaseCount() == 0)
            {
                EXPECT_FALSE(peak.has_value()) << "without interpolation, no crest";
                continue;
            }
            ASSERT_GT(expected, floorDbtp) << "the crest must pass the floor";
            ASSERT_TRUE(peak.has_value());
            EXPECT_EQ(*peak, expected);
        }
}

// A tone at a quarter of the rate, 45 degrees off its crests, in the last 1 to 12 samples of a
// block that ends the audio: the crests its last samples make with the silence after them show
// only in the values of the frames that follow. The flush reads them as the full evaluation of
// the block followed by silence does, against floors below and above them, and leaves the taps
// as that evaluation does; without interpolation it adds nothing.
TEST(TruePeakMeter, FlushReadsThePeaksBetweenTheLastSamplesAndTheSilenceAfterThem)
{
    constexpr float kSigns[] = {1.0f, 1.0f, -1.0f, -1.0f};
    const float sample = 0.9f * std::sqrt(0.5f);
    const std::vector<float> silence(TruePeakMeter::kTapCount - 1, 0.0f);
    for (const Rate& rate : kRates)
    {
        // How far the flush reads above the block, at most.
        float largestGain = -std::numeric_limits<float>::infinity();
        for (size_t last = 1; last <= 12; ++last)
            for (const float floorDbtp : {-70.0f, TruePeakMeter::ToDbtp(sample)})
            {
                SCOPED_TRACE(std::to_string(rate.sampleRate) + " Hz, tone in the last " +
                             std::to_string(last) + " samples, floor " + std::to_string(floorDbtp));
                const auto n = static_cast<size_t>(rate.blockSize);
                std::vector<float> block(n);
                for (size_t i = 0; i < last; ++i)
                    block[n - last + i] = kSigns[i % 4] * sample;

                TruePeakMeter fast;
                TruePeakMeter full;
                fast.Init(rate.sampleRate, 1);
                full.Init(rate.sampleRate, 1);
                std::vector<float> up(n * static_cast<size_t>(fast.GetOversampling()));
                const float blockPeak = FullBlockPeak(full, block);
                const float expected = TruePeakMeter::ToDbtp(FullBlockPeak(full, silence));
                fast.BlockPeakAbove(block.data(), rate.blockSize, 0, -70.0f, up.data());
                const std::optional<float> peak = fast.FlushPeakAbove(0, floorDbtp, up.data());
                if (expected > floorDbtp)
                {
                    ASSERT_TRUE(peak.has_value());
                    EXPECT_EQ(*peak, expected);
                }
                else
                    EXPECT_FALSE(peak.has_value());
                std::vector<float> fastTaps(TruePeakMeter::kTapCount);
                std::vector<float> fullTaps(TruePeakMeter::kTapCount);
                fast.GetTaps(0)->ReadNewestFirst(fastTaps.data(), TruePeakMeter::kTapCount);
                full.GetTaps(0)->ReadNewestFirst(fullTaps.data(), TruePeakMeter::kTapCount);
                EXPECT_EQ(fastTaps, fullTaps);
                largestGain = std::max(largestGain, expected - TruePeakMeter::ToDbtp(blockPeak));
            }
        if (rate.sampleRate >= 176400)
            EXPECT_EQ(largestGain, -std::numeric_limits<float>::infinity()) << rate.sampleRate;
        else
            EXPECT_GT(largestGain, 2.0f)
                << rate.sampleRate << " Hz: the crests lie after the samples";
    }
}

} // namespace
