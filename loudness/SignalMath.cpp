#include "loudness/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

float SignalMath::MeanSquare(const float* x, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s = static_cast<float>(double(s) + double(x[i]) * x[i]);
    return static_cast<float>(double(s) / n);
}

float SignalMath::MaxValue(const float* x, int n)
{
    float m = x[0];
    for (int i = 0; i < n; ++i)
        if (x[i] > m)
            m = x[i];
    return m;
}

float SignalMath::RoundToTenth(float v)
{
    const float t = static_cast<float>(double(v) * 10.0 + 0.5);
    const float r = std::floor(t);
    return static_cast<float>(double(r) / 10.0);
}

void SignalMath::SamplesToTimeCode(int position, int timeCodeRate, int sampleRate, TimeCode* out)
{
    if (timeCodeRate != 0)
    {
        const int samplesPerFrame = sampleRate / timeCodeRate;
        out->subSecond = (position / samplesPerFrame) % timeCodeRate;
    }
    else
    {
        const double fraction = double(position % sampleRate) / sampleRate;
        out->subSecond = static_cast<int>(fraction * 1000.0);
    }
    const int s = position / sampleRate;
    out->hours = s / 3600;
    out->minutes = (s % 3600) / 60;
    out->seconds = s % 60;
}

namespace
{

// FilterBlock with the coefficients and histories held in locals across the block and the
// histories written back to the state's rings at its end, oldest first, so that the rings read
// as if every sample had been pushed. Floats widen to double exactly, so holding them as
// doubles changes nothing; every sample's sum keeps its order of terms and its roundings.
template <int kInputs, int kOutputs>
void FilterWithLocalHistory(const float* x, int n, const float* a, int na, const float* b, int nb,
                            float* y, IirState* state)
{
    double bd[kInputs] = {};
    double ad[kOutputs + 1] = {};
    for (int j = 0; j < nb; ++j)
        bd[j] = b[j];
    for (int k = 1; k < na; ++k)
        ad[k] = a[k];
    float xf[kInputs] = {};
    float yf[kOutputs] = {};
    state->ReadInputs(xf);
    state->ReadOutputs(yf);
    double xh[kInputs];
    double yh[kOutputs];
    std::copy(xf, xf + kInputs, xh);
    std::copy(yf, yf + kOutputs, yh);
    for (int i = 0; i < n; ++i)
    {
        for (int j = kInputs - 1; j > 0; --j)
            xh[j] = xh[j - 1];
        xh[0] = x[i];
        float s = 0.0f;
        for (int j = 0; j < nb; ++j)
            s = static_cast<float>(double(s) + bd[j] * xh[j]);
        for (int k = 1; k < na; ++k)
            s = static_cast<float>(double(s) - ad[k] * yh[k - 1]);
        y[i] = s;
        for (int k = kOutputs - 1; k > 0; --k)
            yh[k] = yh[k - 1];
        yh[0] = s;
    }
    for (int j = state->inputCount - 1; j >= 0; --j)
        state->PushInput(static_cast<float>(xh[j]));
    for (int k = state->outputCount - 1; k >= 0; --k)
        state->PushOutput(static_cast<float>(yh[k]));
}

// One phase over count inputs, input i at line[i] with the samples before it at line[i - k]:
// y[stride * i] = sum over k of c[k] * line[i - k], in order of k, the running sum rounded to
// single precision after every term. The inputs are independent of each other, so the sums run
// side by side, term by term; each keeps its own order.
void UpsamplePhase(const double* line, int count, const float* c, int m, float* y, int stride)
{
    double sums[SignalMath::kUpsampleChunk];
    std::fill(sums, sums + count, 0.0);
    for (int k = 0; k < m; ++k)
    {
        const double ck = c[k];
        const double* h = line - k;
        for (int i = 0; i < count; ++i)
            sums[i] = static_cast<float>(sums[i] + ck * h[i]);
    }
    for (int i = 0; i < count; ++i)
        y[std::ptrdiff_t(stride) * i] = static_cast<float>(sums[i]);
}

} // namespace

void SignalMath::FilterBlock(const float* x, int n, const float* a, int na, const float* b, int nb,
                             float* y, IirState* state)
{
    // The K-weighting stages: second order, histories of 3 and 2.
    if (na == 3 && nb == 3 && state->inputCount == 3 && state->outputCount == 2)
        FilterWithLocalHistory<3, 2>(x, n, a, 3, b, 3, y, state);
    else
        FilterWithLocalHistory<IirState::kMaxHistory, IirState::kMaxHistory>(x, n, a, na, b, nb, y,
                                                                             state);
}

void SignalMath::Upsample(const float* x, int n, const PhaseEntry* phases, int phaseCount, float* y,
                          RingBuffer* taps)
{
    if (phaseCount == 0)
    {
        std::copy(x, x + n, y);
        return;
    }
    const int m = phases[0].count;
    // The scratch arrays below hold at most kMaxTaps samples of history.
    if (m > kMaxTaps)
        throw std::length_error("Upsample phase length");
    // The input as one line: the `lead` samples before the chunk, oldest first, then the chunk,
    // so that the k-th newest sample at input i sits at line[i - k].
    const int lead = std::max(m - 1, 0);
    float newest[kMaxTaps];
    taps->ReadNewestFirst(newest, lead);
    double history[kMaxTaps - 1 + kUpsampleChunk];
    double* const line = history + lead;
    for (int k = 0; k < lead; ++k)
        line[-1 - k] = newest[k];
    for (int start = 0; start < n; start += kUpsampleChunk)
    {
        const int count = std::min(kUpsampleChunk, n - start);
        std::copy(x + start, x + start + count, line);
        for (int p = 0; p < phaseCount; ++p)
            UpsamplePhase(line, count, phases[p].coefficients, m,
                          y + std::ptrdiff_t(phaseCount) * start + p, phaseCount);
        std::copy(line + count - lead, line + count, history);
    }
    // The ring ends as if every sample had been pushed: its newest samples, oldest first.
    for (int i = std::max(0, n - taps->Size()); i < n; ++i)
        taps->Push(x[i]);
}
