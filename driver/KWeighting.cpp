#include "driver/KWeighting.h"

#include "loudness/LoudnessMeter.h"
#include "loudness/RingFill.h"
#include "loudness/SignalMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// Hands the filtered block's samples to the histories, as FilterBlock pushes each input and
// output.
void AdvanceHistories(IirState state, const float* in, const float* out, int n)
{
    FillRing(*state.inputs, in, n);
    FillRing(*state.outputs, out, n);
}

#if defined(__SSE2__)

// Two channels' values, one per lane. Written with intrinsics: a compiler that vectorises
// plain side-by-side sums may drop the rounding to single precision between their terms.
using Lanes = __m128d;

Lanes ToSingle(Lanes v)
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

Lanes Broadcast(float v)
{
    return _mm_set1_pd(double(v));
}

// One stage's coefficients and the pair's histories: the last two inputs and outputs.
struct Stage
{
    Lanes b0, b1, b2, a1, a2;
    Lanes x1, x2, y1, y2;

    Stage(const StageCoefficients& c, IirState first, IirState second)
        : b0(Broadcast(c.b[0])), b1(Broadcast(c.b[1])), b2(Broadcast(c.b[2])),
          a1(Broadcast(c.a[1])), a2(Broadcast(c.a[2]))
    {
        float in[2][2];
        float out[2][2];
        first.inputs->ReadNewestFirst(in[0], 2);
        second.inputs->ReadNewestFirst(in[1], 2);
        first.outputs->ReadNewestFirst(out[0], 2);
        second.outputs->ReadNewestFirst(out[1], 2);
        x1 = _mm_set_pd(in[1][0], in[0][0]);
        x2 = _mm_set_pd(in[1][1], in[0][1]);
        y1 = _mm_set_pd(out[1][0], out[0][0]);
        y2 = _mm_set_pd(out[1][1], out[0][1]);
    }

    // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, summed from 0 in this order.
    Lanes Step(Lanes x)
    {
        Lanes s = ToSingle(_mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(b0, x)));
        s = ToSingle(_mm_add_pd(s, _mm_mul_pd(b1, x1)));
        s = ToSingle(_mm_add_pd(s, _mm_mul_pd(b2, x2)));
        s = ToSingle(_mm_sub_pd(s, _mm_mul_pd(a1, y1)));
        s = ToSingle(_mm_sub_pd(s, _mm_mul_pd(a2, y2)));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = s;
        return s;
    }
};

void Store(Lanes v, float* first, float* second)
{
    const __m128 f = _mm_cvtpd_ps(v); // exact: every lane holds a single-precision value
    _mm_store_ss(first, f);
    _mm_store_ss(second, _mm_shuffle_ps(f, f, 1));
}

// A pair of channels; a channel without a partner runs in both lanes, which then compute and
// store the same values.
void WeighPair(LoudnessMeter& meter, int first, int second, const float* const* blocks, int n,
               float* const* stage1, float* const* weighted)
{
    Stage one(meter.GetStage1Coefficients(), meter.GetStage1State(first),
              meter.GetStage1State(second));
    Stage two(meter.GetStage2Coefficients(), meter.GetStage2State(first),
              meter.GetStage2State(second));
    const float* x0 = blocks[first];
    const float* x1 = blocks[second];
    for (int i = 0; i < n; ++i)
    {
        const Lanes s1 = one.Step(_mm_set_pd(double(x1[i]), double(x0[i])));
        Store(s1, stage1[first] + i, stage1[second] + i);
        Store(two.Step(s1), weighted[first] + i, weighted[second] + i);
    }
    const auto advance = [&](int c)
    {
        AdvanceHistories(meter.GetStage1State(c), blocks[c], stage1[c], n);
        AdvanceHistories(meter.GetStage2State(c), stage1[c], weighted[c], n);
    };
    advance(first);
    if (second != first)
        advance(second);
}

#endif

} // namespace

void KWeighting::Weigh(LoudnessMeter& meter, int channels, const float* const* blocks, int n,
                       float* const* stage1, float* const* weighted)
{
#if defined(__SSE2__)
    for (int c = 0; c < channels; c += 2)
        WeighPair(meter, c, c + 1 < channels ? c + 1 : c, blocks, n, stage1, weighted);
#else
    for (int c = 0; c < channels; ++c)
    {
        const StageCoefficients c1 = meter.GetStage1Coefficients();
        IirState s1 = meter.GetStage1State(c);
        SignalMath::FilterBlock(blocks[c], n, c1.a, 3, c1.b, 3, stage1[c], &s1);
        const StageCoefficients c2 = meter.GetStage2Coefficients();
        IirState s2 = meter.GetStage2State(c);
        SignalMath::FilterBlock(stage1[c], n, c2.a, 3, c2.b, 3, weighted[c], &s2);
    }
#endif
}
