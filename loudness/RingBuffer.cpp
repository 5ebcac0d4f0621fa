/*
 * Keeps a zeroed fixed ring where write marks the slot the next Push fills.
 */
#include "loudness/RingBuffer.h"

RingBuffer::RingBuffer(int size_)
    : storage(new float[size_]()), size(size_)
{
    begin = storage.get();
    last = begin + size - 1;
    write = begin;
}

void RingBuffer::Push(float v)
{
    *write = v;
    write = (write == last) ? begin : write + 1;
}

void RingBuffer::ReadNewestFirst(float* dst, int n) const
{
    // The newest value sits just before write, wrapping from begin to last.
    const float* q = (write == begin) ? last : write - 1;
    for (int i = 0; i < n; ++i)
    {
        dst[i] = *q;
        q = (q == begin) ? last : q - 1;
    }
}
