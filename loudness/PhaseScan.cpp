/*
 * Evaluates one interpolation phase at each frame of a run, reading every frame's history from one
 * shared line. With SSE2, frames go in pairs through double lanes; the scalar loop takes what
 * remains, and both paths round the running sum to single precision after each term.
 */
#include "loudness/PhaseScan.h"

#include "loudness/TruePeakLimiter.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The line's layout of kHistory - 1 lead samples must match the limiter's history.
static_assert(PhaseScan::kHistory == TruePeakLimiter::kHistoryLength,
              "the scan reads the limiter's history length");

namespace
{

float ValueAt(const float* newest, const float* c, int m)
{
    float s = 0.0f;
    for (int k = 0; k < m; ++k)
        s = static_cast<float>(double(s) + double(newest[-k]) * c[k]);
    return s;
}

} // namespace

void PhaseScan::Evaluate(const PhaseEntry& phase, const float* line, int frames, float* values)
{
    const int m = std::min(phase.count, kHistory);
    const float* c = phase.coefficients;
    // Frame i's k-th newest sample is newest[i - k].
    const float* newest = line + kHistory - 1;
    int i = 0;
#if defined(__SSE2__)
    // Written with intrinsics: a compiler that vectorises plain side-by-side sums may drop the
    // rounding to single precision between their terms.
    for (; i + 1 < frames; i += 2)
    {
        __m128d s = _mm_setzero_pd();
        for (int k = 0; k < m; ++k)
        {
            const __m128 pair = _mm_loadl_pi( // frames i and i + 1
                _mm_setzero_ps(), reinterpret_cast<const __m64*>(newest + i - k));
            const __m128d term = _mm_mul_pd(_mm_cvtps_pd(pair), _mm_set1_pd(double(c[k])));
            // Rounding each lane after every addition keeps it equal to ValueAt's sum.
            s = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(s, term)));
        }
        const __m128 f = _mm_cvtpd_ps(s);
        _mm_store_ss(values + i, f);
        _mm_store_ss(values + i + 1, _mm_shuffle_ps(f, f, 1));
    }
#endif
    // Finishes an odd last frame, or every frame without SSE2.
    for (; i < frames; ++i)
        values[i] = ValueAt(newest + i, c, m);
}
