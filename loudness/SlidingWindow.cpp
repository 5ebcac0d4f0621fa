#include "loudness/SlidingWindow.h"

#include <algorithm>
#include <cmath>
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

} // namespace

SlidingWindow::SlidingWindow(int window_, int channel_, float overlap, LoudnessMeter* owner_,
                             WindowCallback callback_)
    : fill(0), window(window_), channel(channel_), hop(0), pos(0), owner(owner_),
      callback(callback_)
{
    // A hop outside [0, window) would move samples from outside the buffer, and an empty
    // window would never take a sample.
    if (window < 1 || !(overlap >= 0.0f && overlap < 1.0f))
        throw std::invalid_argument("SlidingWindow length or overlap");
    hop = HopOf(window, overlap);
    buffer = std::make_unique<float[]>(window);
}

void SlidingWindow::Feed(const float* src, int n, int pos_)
{
    pos = pos_;
    while (n > window - fill)
    {
        const int k = window - fill;
        std::copy(src, src + k, buffer.get() + fill);
        if (owner != nullptr && callback != nullptr)
            callback(buffer.get(), window, channel, owner, pos);
        if (hop != 0)
            Slide();
        else
            ResetFill();
        src += k;
        n -= k;
    }
    std::copy(src, src + n, buffer.get() + fill);
    fill += n;
}

void SlidingWindow::Slide()
{
    std::copy(buffer.get() + hop, buffer.get() + window, buffer.get());
    fill = window - hop;
}

void SlidingWindow::ResetFill()
{
    fill = 0;
}

void SlidingWindow::Detach()
{
    owner = nullptr;
    callback = nullptr;
}
