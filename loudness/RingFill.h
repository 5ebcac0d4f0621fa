#pragma once

#include "loudness/RingBuffer.h"

#include <algorithm>

// Leaves the ring as pushing all n samples of x in order would, its write position included,
// by pushing only the last of them: as many as leave the same position.
inline void FillRing(RingBuffer& ring, const float* x, int n)
{
    const int size = ring.Size();
    const int kept = std::min(n, size + n % size);
    for (int i = n - kept; i < n; ++i)
        ring.Push(x[i]);
}
