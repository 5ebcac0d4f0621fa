#pragma once

#include "loudness/MeterCallbacks.h"

#include <memory>

// A window of `window` samples of one channel that moves on by `hop` samples.
//
// Samples are appended until the window is full; the next feed that brings a further sample
// hands the full window to the callback, then drops the `hop` oldest samples (or all of them
// when `hop` is 0) and goes on with the rest of its samples. So a full window is reported by
// the feed after the one that filled it, with that feed's position, and a feed longer than
// the hop reports once for every time it runs over.
//
//     SlidingWindow w(19200, 0, 0.75f, &meter, onWindow);   // 400 ms at 48 kHz, 100 ms hop
//     w.Feed(block, 239, pos);
//
// The caller guarantees 0 <= n and that src holds n samples. The buffer is made once, here;
// a feed only copies.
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
    // Drops the `hop` oldest samples of a full window.
    void Slide();

    std::unique_ptr<float[]> buffer;
    int fill;
    int window;
    int channel;
    int hop;
    int pos;
    LoudnessMeter* owner;
    WindowCallback callback;
};
