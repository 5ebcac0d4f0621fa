#include "loudness/SignalMath.h"

#include <algorithm>
#include <cmath>

float SignalMath::MeanSquare(const float* x, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s = static_cast<float>(double(s) + double(x[i]) * x[i]);
    return static_cast<float>(double(s) / n);
}

void SignalMath::AbsInPlace(float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (x[i] < 0.0f)
            x[i] = -x[i];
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
    float h[kMaxTaps] = {};
    std::fill(y, y + n * phaseCount, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        taps->Push(x[i]);
        taps->ReadNewestFirst(h, m);
        for (int p = 0; p < phaseCount; ++p)
        {
            const float* c = phases[p].coefficients;
            float s = 0.0f;
            for (int k = 0; k < m; ++k)
                s = static_cast<float>(double(s) + double(c[k]) * h[k]);
            y[phaseCount * i + p] = s;
        }
    }
}
