/*
 * Tests the SignalMath helpers: block reductions, a single-precision mean square, rounding to
 * tenths, conversion from sample position to time code, IIR filtering, phase-interleaved
 * upsampling and RingBuffer reads. The filter carries its past in an IirState and the upsampler in
 * RingBuffer taps, so several tests split one input over calls and expect the same output as a
 * single call. FilterFixture allocates the K-weighting history shape of 3 inputs and 2 outputs and
 * frees it on destruction.
 */
#include "loudness/SignalMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

TEST(SignalMath, BlockReductions)
{
    const std::vector<float> negatives{-3.0f, -1.0f, -2.0f};
    EXPECT_EQ(SignalMath::MaxValue(negatives.data(), 3), -1.0f);
    const float single = 4.5f;
    EXPECT_EQ(SignalMath::MaxValue(&single, 1), 4.5f);
    const float withNan[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    // A NaN in the middle does not displace the largest ordinary value.
    EXPECT_EQ(SignalMath::MaxValue(withNan, 3), 1.0f);

    float abs[] = {-2.0f, 0.0f, 3.0f};
    SignalMath::AbsInPlace(abs, 3);
    EXPECT_EQ(std::vector<float>(abs, abs + 3), (std::vector<float>{2.0f, 0.0f, 3.0f}));

    const float pair[] = {0.5f, -0.5f};
    // (0.25 + 0.25) / 2.
    EXPECT_EQ(SignalMath::MeanSquare(pair, 2), 0.25f);
}

TEST(SignalMath, MeanSquareRoundsTheRunningSumToSingle)
{
    // Each 2^-24 vanishes from a single-precision sum of 1; a double sum would keep 2^-22.
    const float e = std::ldexp(1.0f, -12);
    const float x[] = {1.0f, e, e, e, e};
    // e squared is 2^-24; a float sum of 1 loses each of the four, so the result is 1 / 5.
    EXPECT_EQ(SignalMath::MeanSquare(x, 5), static_cast<float>(1.0 / 5.0));
}

TEST(SignalMath, RoundToTenth)
{
    struct Case
    {
        float in;
        float out;
    };
    // These cases expect halves toward positive infinity: 0.25 gives 0.3 but -0.25 gives -0.2, and
    // 23.45 gives 23.5 but -23.45 gives -23.4.
    const Case cases[] = {
        {0.25f, 0.3f},   {-0.25f, -0.2f},   {-70.0f, -70.0f}, {-23.45f, -23.4f},
        {23.45f, 23.5f}, {-23.04f, -23.0f}, {0.26f, 0.3f},    {0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignalMath::RoundToTenth(c.in), c.out) << c.in;
}

TEST(SignalMath, SamplesToTimeCode)
{
    struct Case
    {
        int position, rate, sampleRate;
        TimeCode expected; // subSecond, seconds, minutes, hours
    };
    // A non-zero rate makes subSecond a frame number and 0 makes it milliseconds; 238 samples at
    // 48 kHz is 4.96 ms, which yields 4.
    const Case cases[] = {
        {47999, 25, 48000, {24, 0, 0, 0}},
        {48000, 25, 48000, {0, 1, 0, 0}},
        {238, 0, 48000, {4, 0, 0, 0}},
        {47999, 0, 48000, {999, 0, 0, 0}},
        {48000 * 3600, 0, 48000, {0, 0, 0, 1}},
        {44100000, 24, 44100, {6, 40, 16, 0}}, // 1837-sample frames drift against the seconds
        {std::numeric_limits<int>::max(), 0, 48000, {242, 39, 25, 12}},
    };
    for (const Case& c : cases)
    {
        // -1 in every field shows any field the conversion leaves unwritten.
        TimeCode tc{-1, -1, -1, -1};
        SignalMath::SamplesToTimeCode(c.position, c.rate, c.sampleRate, &tc);
        EXPECT_EQ(tc.subSecond, c.expected.subSecond) << c.position;
        EXPECT_EQ(tc.seconds, c.expected.seconds) << c.position;
        EXPECT_EQ(tc.minutes, c.expected.minutes) << c.position;
        EXPECT_EQ(tc.hours, c.expected.hours) << c.position;
    }
}

struct FilterFixture
{
    // Null rings with room for 3 inputs and 2 outputs; Allocate must run before any FilterBlock.
    IirState state{nullptr, nullptr, 3, 2};
    FilterFixture() { state.Allocate(); }
    ~FilterFixture() { state.Free(); }
};

TEST(SignalMath, FilterBlockCarriesItsPastAcrossCalls)
{
    const float a[] = {1.0f, -0.5f, 0.0f};
    const float b[] = {1.0f, 0.0f, 0.0f};
    const float impulse[] = {1.0f, 0.0f, 0.0f, 0.0f};
    // a1 = -0.5 enters as y[n] = x[n] + 0.5 * y[n-1], so an impulse halves at each step.
    const std::vector<float> expected{1.0f, 0.5f, 0.25f, 0.125f};

    FilterFixture once;
    std::vector<float> y(4, -9.0f);
    SignalMath::FilterBlock(impulse, 4, a, 3, b, 3, y.data(), &once.state);
    EXPECT_EQ(y, expected);

    FilterFixture twice;
    std::vector<float> halves(4, -9.0f);
    IirState copy = twice.state; // a copy shares and advances the same histories
    SignalMath::FilterBlock(impulse, 2, a, 3, b, 3, halves.data(), &copy);
    // The second half goes through the original state, yet it continues where the copy left off.
    SignalMath::FilterBlock(impulse + 2, 2, a, 3, b, 3, halves.data() + 2, &twice.state);
    EXPECT_EQ(halves, expected);
}

TEST(SignalMath, FilterBlockUsesEveryCoefficient)
{
    const float a[] = {1.0f, 0.25f, -0.125f};
    const float b[] = {0.5f, 2.0f, -1.0f};
    const float x[] = {1.0f, 0.0f, 0.0f, 0.0f};
    FilterFixture f;
    float y[4];
    SignalMath::FilterBlock(x, 4, a, 3, b, 3, y, &f.state);
    // y0 = .5; y1 = 2 - .25*.5; y2 = -1 - .25*y1 + .125*y0; y3 = -.25*y2 + .125*y1
    const float y1 = 2.0f - 0.125f;
    // 0.0625 is 0.125 * y0.
    const float y2 = -1.0f - 0.25f * y1 + 0.0625f;
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[1], y1);
    EXPECT_EQ(y[2], y2);
    EXPECT_EQ(y[3], -0.25f * y2 + 0.125f * y1);
}

// Longer histories than a coefficient set needs, fed blocks shorter and longer than the
// histories, give what the K-weighting shape (histories of 3 and 2) gives, and leave the rings
// holding the newest samples, newest first.
TEST(SignalMath, FilterBlockGivesTheSameForEveryHistoryLength)
{
    const float a[] = {1.0f, -1.6906593f, 0.73248076f};
    const float b[] = {1.5351249f, -2.6916962f, 1.1983929f};
    std::vector<float> x(40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.7 * double(i)) * 0.8);

    FilterFixture shaped;
    // Histories of 5 inputs and 4 outputs, deeper than the three coefficients need.
    IirState longer{nullptr, nullptr, 5, 4};
    longer.Allocate();
    std::vector<float> y1(x.size()), y2(x.size());
    size_t start = 0;
    // Blocks of 1, 2, 7, 3 and 27 add up to the 40 samples, some shorter and some longer than the
    // histories.
    for (int n : {1, 2, 7, 3, 27})
    {
        SignalMath::FilterBlock(x.data() + start, n, a, 3, b, 3, y1.data() + start, &shaped.state);
        SignalMath::FilterBlock(x.data() + start, n, a, 3, b, 3, y2.data() + start, &longer);
        start += static_cast<size_t>(n);
    }
    EXPECT_EQ(y1, y2);
    float inputs[5], outputs[4];
    longer.ReadInputs(inputs);
    longer.ReadOutputs(outputs);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(inputs[k], x[x.size() - 1 - k]) << k;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(outputs[k], y2[y2.size() - 1 - k]) << k;
    longer.Free();
}

TEST(SignalMath, UpsampleInterleavesPhasesPerInput)
{
    // Four phases of three taps; the output interleaves one value per phase for each input sample.
    float c0[] = {1, 2, 3}, c1[] = {10, 20, 30}, c2[] = {100, 200, 300}, c3[] = {-1, -2, -3};
    const PhaseEntry phases[] = {{c0, 3}, {c1, 3}, {c2, 3}, {c3, 3}};
    RingBuffer taps(3);
    const float impulse[] = {1.0f, 0.0f};
    float y[8];
    SignalMath::Upsample(impulse, 2, phases, 4, y, &taps);
    EXPECT_EQ(std::vector<float>(y, y + 8), (std::vector<float>{1, 10, 100, -1, 2, 20, 200, -2}));

    // The taps carry over into the next call.
    const float zero = 0.0f;
    // After the impulse and one zero, the 1 sits in the third tap, so each phase gives its third
    // coefficient.
    SignalMath::Upsample(&zero, 1, phases, 4, y, &taps);
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{3, 30, 300, -3}));
}

TEST(SignalMath, UpsampleWithoutPhasesCopiesAndLeavesTaps)
{
    RingBuffer taps(3);
    const float x[] = {0.5f, -0.25f};
    float y[2];
    // With no phases the input is copied and nothing is pushed, so the taps stay zero.
    SignalMath::Upsample(x, 2, nullptr, 0, y, &taps);
    EXPECT_EQ(std::vector<float>(y, y + 2), std::vector<float>(x, x + 2));
    float h[3];
    taps.ReadNewestFirst(h, 3);
    EXPECT_EQ(std::vector<float>(h, h + 3), (std::vector<float>{0, 0, 0}));
}

// The interpolation keeps the history a phase reads in fixed scratch arrays: a phase as long as
// they are interpolates, a longer one is refused before anything is written.
TEST(SignalMath, UpsampleRefusesPhasesLongerThanItsScratch)
{
    const int longest = SignalMath::kMaxTaps;
    std::vector<float> coefficients(static_cast<size_t>(longest) + 1);
    for (size_t k = 0; k < coefficients.size(); ++k)
        coefficients[k] = static_cast<float>(k + 1);
    const float x[] = {1.0f, 0.0f};
    std::vector<float> y(2, -5.0f);

    RingBuffer fits(longest);
    const PhaseEntry fitting{coefficients.data(), longest};
    SignalMath::Upsample(x, 2, &fitting, 1, y.data(), &fits);
    // With x = 1 then 0, a single phase outputs its first two coefficients, 1 and 2.
    EXPECT_EQ(y, (std::vector<float>{1.0f, 2.0f}));

    RingBuffer taps(longest + 1);
    const PhaseEntry tooLong{coefficients.data(), longest + 1};
    y.assign(2, -5.0f);
    EXPECT_THROW(SignalMath::Upsample(x, 2, &tooLong, 1, y.data(), &taps), std::length_error);
    // The refusal leaves the output untouched and pushes nothing into the taps.
    EXPECT_EQ(y, (std::vector<float>{-5.0f, -5.0f}));
    std::vector<float> history(static_cast<size_t>(longest) + 1, -5.0f);
    taps.ReadNewestFirst(history.data(), longest + 1);
    EXPECT_EQ(history, std::vector<float>(static_cast<size_t>(longest) + 1, 0.0f));
}

TEST(RingBuffer, ReadsNewestFirstAndWraps)
{
    RingBuffer two(2);
    for (float v : {1.0f, 2.0f, 3.0f})
        two.Push(v);
    float out[5];
    two.ReadNewestFirst(out, 5);
    // Capacity 2 keeps only 3 and 2; reading 5 values wraps round and repeats them.
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{3, 2, 3, 2, 3}));

    RingBuffer three(3);
    three.Push(5.0f);
    three.ReadNewestFirst(out, 3);
    // Slots never pushed read as zero.
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{5, 0, 0}));
}

} // namespace
