#pragma once

#include "loudness/RingBuffer.h"

// The input and output history of one filter stage of one channel.
//
// A plain value: copying it copies the two pointers, so a copy shares (and advances) the
// same histories. Whoever called Allocate owns the rings and calls Free once, when neither
// the state nor any copy of it is used any more.
struct IirState
{
    RingBuffer* inputs;
    RingBuffer* outputs;
    int inputCount;
    int outputCount;

    // Longest history SignalMath::FilterBlock accepts.
    static constexpr int kMaxHistory = 8;

    void Allocate();
    void Free();

    void PushInput(float v) { inputs->Push(v); }
    void PushOutput(float v) { outputs->Push(v); }
    void ReadInputs(float* dst) const { inputs->ReadNewestFirst(dst, inputCount); }
    void ReadOutputs(float* dst) const { outputs->ReadNewestFirst(dst, outputCount); }
};
