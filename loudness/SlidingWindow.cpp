#include "loudness/SlidingWindow.h"

#include "loudness/CrossCheck.h"
#include "loudness/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <stdexcept>

namespace
{

int HopOf(int window, float overlap)
{
    if (overlap == 0.0f)
        return 0;
    const float kept = static_cast<float>(1.0 - double(overlap));
    return static_cast<int>(std::floor(static_cast<float>(double(kept) * window)));
}

// Adds every x[i]^2 (exact in double precision) to each of the `count` sums, in order of i,
// rounding each sum to single precision after every term. The sums are independent, so they
// advance side by side, four at a time held two to an SSE2 register; written with intrinsics
// because GCC 12's -O3 SLP vectoriser, given such side-by-side sums as plain code, drops the
// rounding between terms. Sums left over, fewer than four, advance one after another.
void AddSquares(const float* x, int n, double* sums, int count)
{
    const auto step = [](__m128d sum, __m128d term)
    { return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sum, term))); };
    int first = 0;
    for (; first + 4 <= count; first += 4)
    {
        __m128d low = _mm_loadu_pd(sums + first);
        __m128d high = _mm_loadu_pd(sums + first + 2);
        for (int i = 0; i < n; ++i)
        {
            const __m128d square = _mm_set1_pd(double(x[i]) * x[i]);
            low = step(low, square);
            high = step(high, square);
        }
        _mm_storeu_pd(sums + first, low);
        _mm_storeu_pd(sums + first + 2, high);
    }
    for (; first < count; ++first)
    {
        double sum = sums[first];
        for (int i = 0; i < n; ++i)
            sum = static_cast<float>(sum + double(x[i]) * x[i]);
        sums[first] = sum;
    }
}

} // namespace

SlidingWindow::SlidingWindow(int window_, int channel_, float overlap, LoudnessMeter* owner_,
                             WindowCallback callback_)
    : fill(0), window(window_), channel(channel_), hop(0), pos(0), owner(owner_),
      callback(callback_)
{
    // A hop outside [0, window) would drop samples the window never held, and an empty window
    // would never take a sample.
    if (window < 1 || !(overlap >= 0.0f && overlap < 1.0f))
        throw std::invalid_argument("SlidingWindow length or overlap");
    hop = HopOf(window, overlap);
    // Windows under way at once: one starting every hop samples within a window's length.
    const int windowsUnderWay = hop == 0 ? 1 : (window - 1) / hop + 1;
    sums.assign(static_cast<std::size_t>(windowsUnderWay), 0.0);
#ifdef PLENIO_CROSS_CHECK
    // Touched only as samples arrive.
    samples.reserve(static_cast<std::size_t>(window));
#endif
}

void SlidingWindow::Feed(const float* src, int n, int pos_)
{
    pos = pos_;
    while (n > window - fill)
    {
        const int k = window - fill;
        Take(src, k);
        const float meanSquare = static_cast<float>(sums[0] / window);
#ifdef PLENIO_CROSS_CHECK
        CheckReport(meanSquare);
#endif
        if (owner != nullptr && callback != nullptr)
            callback(meanSquare, channel, owner, pos);
        if (hop != 0)
            Slide();
        else
            ResetFill();
        src += k;
        n -= k;
    }
    Take(src, n);
}

#ifdef PLENIO_CROSS_CHECK
// The windows checked are those that begin every sums.size() hops from where the window last
// started empty: one report in sums.size(), the windows side by side without overlapping, so
// that every sample lies in at most one (in exactly one where the hop divides the length) and
// the check costs one more pass over the samples. A running sum that drifts does so in them too.

// Keeps those of the n samples, the next after the `taken` so far, that the next checked window
// covers.
void SlidingWindow::KeepSamples(const float* src, int n)
{
    const std::size_t first = std::max(taken, checkedFrom);
    const std::size_t end = std::min(taken + n, checkedFrom + window);
    if (first < end)
        samples.insert(samples.end(), src + (first - taken), src + (end - taken));
    taken += n;
}

// The window reported is the newest `window` samples taken.
void SlidingWindow::CheckReport(float meanSquare)
{
    if (taken - window != checkedFrom)
        return;
    CrossCheck::ExpectSame("SlidingWindow mean square", meanSquare,
                           SignalMath::MeanSquare(samples.data(), window), samples.size());
    samples.clear();
    checkedFrom += sums.size() * (hop == 0 ? window : hop);
}
#endif

void SlidingWindow::Take(const float* src, int n)
{
    const int count = static_cast<int>(sums.size());
#ifdef PLENIO_CROSS_CHECK
    KeepSamples(src, n);
#endif
    while (n > 0)
    {
        // The windows that have begun by sample `fill`, and the samples until the next begins.
        const int begun = hop == 0 ? 1 : std::min(count, fill / hop + 1);
        const int untilNext = begun == count ? n : begun * hop - fill;
        const int k = std::min(n, untilNext);
        AddSquares(src, k, sums.data(), begun);
        fill += k;
        src += k;
        n -= k;
    }
}

void SlidingWindow::Slide()
{
    std::copy(sums.begin() + 1, sums.end(), sums.begin());
    sums.back() = 0.0;
    fill = window - hop;
}

void SlidingWindow::ResetFill()
{
    fill = 0;
    std::fill(sums.begin(), sums.end(), 0.0);
#ifdef PLENIO_CROSS_CHECK
    samples.clear();
    taken = 0;
    checkedFrom = 0;
#endif
}

void SlidingWindow::Detach()
{
    owner = nullptr;
    callback = nullptr;
}
