#pragma once

#include <memory>

// A fixed ring of floats, read newest first. A slot never pushed reads as 0.
//
//     RingBuffer taps(12);
//     taps.Push(x);  taps.ReadNewestFirst(history, 12);   // history[0] == x
//
// Used for the histories of IirState and the true-peak taps; never reset.
class RingBuffer
{
public:
    explicit RingBuffer(int size);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    void Push(float v);

    // dst[i] = the (i mod size)-th newest value; the ring is not changed.
    void ReadNewestFirst(float* dst, int n) const;

    int Size() const { return size; }

private:
    float* last;
    float* begin;
    float* write;
    std::unique_ptr<float[]> storage;
    int size;
};
