#include "loudness/TruePeakLimiter.h"

#include "loudness/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kE = 2.7182817f;
constexpr float kReleaseSeconds = 0.7f;

// One phase evaluated on a history held newest first, the running sum rounded after every term.
// A phase with fewer coefficients than the history uses only those it has.
float PhaseValue(const std::deque<float>& history, const PhaseEntry& phase)
{
    const int n = std::min(phase.count, TruePeakLimiter::kHistoryLength);
    float s = 0.0f;
    for (int k = 0; k < n; ++k)
        s = static_cast<float>(double(s) + double(history[k]) * phase.coefficients[k]);
    return s;
}

} // namespace

void TruePeakLimiter::Init(int channelCount, int sampleRate_)
{
    sampleRate = sampleRate_;
    for (int c = 0; c < channelCount; ++c)
    {
        for (std::vector<float>* level :
             {&reductionDb, &levelDb, &computedDb, &smoothedDb, &heldDb, &controlDb, &gain})
            level->push_back(0.0f);
        peakHistory.emplace_back(kHistoryLength, 0.0f);
        delayLine.emplace_back(kDelayLength, 0.0f);
    }
    SetAttack(0.0f);
    SetRelease(kReleaseSeconds);
    thresholdDb = -1.0f;
    ratio = 100.0f;
    kneeDb = 12.0f;
    makeupDb = 0.0f;
}

void TruePeakLimiter::SetAttack(float seconds)
{
    attackCoeff = SmoothingCoeff(seconds);
}

void TruePeakLimiter::SetRelease(float seconds)
{
    releaseCoeff = SmoothingCoeff(seconds);
}

float TruePeakLimiter::SmoothingCoeff(float seconds) const
{
    if (seconds == 0.0f)
        return 0.0f;
    const float exponent = static_cast<float>(-1.0 / (double(sampleRate) * seconds));
    return static_cast<float>(std::pow(double(kE), double(exponent)));
}

void TruePeakLimiter::PushPeakHistory(float sample, int channel)
{
    std::deque<float>& history = peakHistory[channel];
    history.push_front(sample);
    history.pop_back();
}

void TruePeakLimiter::PushDelay(float sample, int channel)
{
    std::deque<float>& line = delayLine[channel];
    line.push_back(sample);
    line.pop_front();
}

float TruePeakLimiter::TruePeak(int channel, int phaseCount, const PhaseEntry* phases) const
{
    const std::deque<float>& history = peakHistory[channel];
    float peak = history.front();
    if (phaseCount <= 0)
    {
        // Every phase is evaluated at the newest sample; with no phases, that sample stands in.
        SignalMath::AbsInPlace(&peak, 1);
        return peak;
    }
    // AbsInPlace and MaxValue over the phase values (the first of equals wins), kept running.
    for (int p = 0; p < phaseCount; ++p)
    {
        float v = PhaseValue(history, phases[p]);
        SignalMath::AbsInPlace(&v, 1);
        if (p == 0 || v > peak)
            peak = v;
    }
    return peak;
}

void TruePeakLimiter::ToDecibels(float peak, int detector)
{
    const float lg = static_cast<float>(std::log10(double(peak)));
    levelDb[detector] = static_cast<float>(20.0 * lg);
}

void TruePeakLimiter::ComputeGain(float level, int detector)
{
    const double x = level;
    const double t = thresholdDb;
    const double w = kneeDb;
    float computed;
    if (2.0 * (x - t) < -w)
        computed = level;
    else if (2.0 * std::fabs(static_cast<float>(x - t)) <= w)
    {
        const double d = x - t + w / 2.0;
        computed = static_cast<float>(x + (1.0 / ratio - 1.0) * (d * d) / (2.0 * w));
    }
    else
        computed = static_cast<float>((x - t) / ratio + t);
    computedDb[detector] = computed;
}

void TruePeakLimiter::ComputeReduction(int detector)
{
    reductionDb[detector] = static_cast<float>(double(levelDb[detector]) - computedDb[detector]);
}

void TruePeakLimiter::Detect(float reduction, int detector)
{
    const double release = releaseCoeff;
    const float t = static_cast<float>(release * heldDb[detector] + (1.0 - release) * reduction);
    heldDb[detector] = (t < reduction) ? reduction : t;
    const double attack = attackCoeff;
    smoothedDb[detector] =
        static_cast<float>((1.0 - attack) * heldDb[detector] + attack * smoothedDb[detector]);
}

void TruePeakLimiter::ComputeControl(int detector)
{
    controlDb[detector] = static_cast<float>(double(makeupDb) - smoothedDb[detector]);
}

void TruePeakLimiter::ComputeLinearGain(int detector)
{
    const float exponent = static_cast<float>(double(controlDb[detector]) / 20.0);
    gain[detector] = static_cast<float>(std::pow(10.0, double(exponent)));
}
