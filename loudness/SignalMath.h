#pragma once

#include "loudness/IirState.h"
#include "loudness/PhaseEntry.h"
#include "loudness/RingBuffer.h"
#include "loudness/TimeCode.h"

// Stateless block helpers on single-precision samples.
//
// Every step that yields a float is evaluated in double precision and rounded to single
// precision where it is stored; running sums are rounded after every term. The results are
// part of the product's contract, so nothing here may be reordered or fused.
//
// Callers keep the limits stated with each operation; nothing here checks them, except where a
// longer input would overrun a fixed scratch array.
class SignalMath
{
public:
    // Mean of x[i]^2 over n >= 1 samples.
    static float MeanSquare(const float* x, int n);

    // Negates every element below 0; 0 (of either sign), positives and NaN stay. Inline and
    // written as a select, which compiles without branches: it runs on every oversampled value.
    static void AbsInPlace(float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            x[i] = x[i] < 0.0f ? -x[i] : x[i];
    }

    // Largest of n >= 1 elements, searched from x[0]; NaN never wins.
    static float MaxValue(const float* x, int n);

    // floor(v * 10 + 0.5) / 10 with the sum rounded to single precision before the floor.
    static float RoundToTenth(float v);

    // position >= 0 frames, sampleRate > 0, 0 <= timeCodeRate <= sampleRate (0: milliseconds).
    static void SamplesToTimeCode(int position, int timeCodeRate, int sampleRate, TimeCode* out);

    // Direct-form IIR: y[i] = sum b[j] x[i-j] - sum_{k>=1} a[k] y[i-k], with the past carried
    // in state. nb <= inputCount, na - 1 <= outputCount, x and y distinct.
    static void FilterBlock(const float* x, int n, const float* a, int na, const float* b, int nb,
                            float* y, IirState* state);

    // Polyphase interpolation through taps: y[phaseCount * i + p] is phase p at input i.
    // phaseCount 0 copies x to y and leaves the taps alone. Every phase has as many
    // coefficients as taps has slots; y holds n * max(phaseCount, 1). Throws std::length_error,
    // before touching y or the taps, for phases of more than kMaxTaps coefficients.
    static void Upsample(const float* x, int n, const PhaseEntry* phases, int phaseCount, float* y,
                         RingBuffer* taps);

    static constexpr int kMaxTaps = 16;
    // Inputs upsampled at a time; any block length is taken in pieces of this many.
    static constexpr int kUpsampleChunk = 256;
};
