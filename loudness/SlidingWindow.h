#pragma once

#include "loudness/MeterCallbacks.h"

#include <vector>

// A window of `window` samples of one channel that moves on by `hop` samples, reporting the mean
// square of its samples.
//
// Samples are taken until the window is full; the next feed that brings a further sample
// reports the full window's mean square to the callback, then drops the `hop` oldest samples
// (or all of them when `hop` is 0) and goes on with the rest of its samples. So a full window is
// reported by the feed after the one that filled it, with that feed's position, and a feed
// longer than the hop reports once for every time it runs over.
//
// The mean square is SignalMath::MeanSquare of the window's samples: a single-precision sum of
// x^2 from the window's first sample to its last, each term added in double precision and the
// sum rounded after it, divided by the length. The window holds no samples: it keeps that
// running sum for every window under way (one starting every `hop` samples), adding each sample
// as it arrives to all of them side by side. Each sum still runs in its window's own order.
// Debug builds also keep the samples of the windows that lie side by side (one of the windows
// under way at a time: each fourth one in the meter's) and check their reports against
// SignalMath::MeanSquare of those samples, stopping at the first difference of a bit.
//
//     SlidingWindow w(19200, 0, 0.75f, &meter, onWindow);   // 400 ms at 48 kHz, 100 ms hop
//     w.Feed(block, 239, pos);
//
// The caller guarantees 0 <= n and that src holds n samples. The sums are made once, here; a
// feed allocates nothing.
class SlidingWindow
{
public:
    // window >= 1 samples; overlap in [0, 1): the share of the window kept at each report.
    // Throws std::invalid_argument for a window or overlap that leaves no sound hop.
    SlidingWindow(int window, int channel, float overlap, LoudnessMeter* owner,
                  WindowCallback callback);
    SlidingWindow(const SlidingWindow&) = delete;
    SlidingWindow& operator=(const SlidingWindow&) = delete;

    void Feed(const float* src, int n, int pos);

    // The window starts empty again.
    void ResetFill();

    // Keeps taking samples and sliding but reports nothing from now on.
    void Detach();

private:
    // Adds n <= window - fill samples to the sums of the windows under way.
    void Take(const float* src, int n);
    // Drops the `hop` oldest samples of a full window.
    void Slide();
#ifdef PLENIO_CROSS_CHECK
    void KeepSamples(const float* src, int n);
    void CheckReport(float meanSquare);
#endif

    // sums[m]: the running sum of squares of the window that starts m * hop samples after the
    // current one (0 until its first sample), held as a double of single-precision value.
    std::vector<double> sums;
    int fill;
    int window;
    int channel;
    int hop;
    int pos;
    LoudnessMeter* owner;
    WindowCallback callback;
#ifdef PLENIO_CROSS_CHECK
    // The plain form of the sums: the samples of the next window checked, which begins
    // `checkedFrom` samples after the window last started empty; `taken` samples since then.
    std::vector<float> samples;
    std::size_t taken = 0;
    std::size_t checkedFrom = 0;
#endif
};
