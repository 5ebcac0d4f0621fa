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

void SignalMath::FilterBlock(const float* x, int n, const float* a, int na, const float* b, int nb,
                             float* y, IirState* state)
{
    float xh[IirState::kMaxHistory] = {};
    float yh[IirState::kMaxHistory] = {};
    std::fill(y, y + n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        state->PushInput(x[i]);
        state->ReadInputs(xh);
        state->ReadOutputs(yh);
        float s = 0.0f;
        for (int j = 0; j < nb; ++j)
            s = static_cast<float>(double(s) + double(b[j]) * xh[j]);
        for (int k = 1; k < na; ++k)
            s = static_cast<float>(double(s) - double(a[k]) * yh[k - 1]);
        y[i] = s;
        state->PushOutput(s);
    }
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
