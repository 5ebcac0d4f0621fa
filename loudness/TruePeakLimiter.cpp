#include "loudness/TruePeakLimiter.h"

#include "loudness/SignalMath.h"
#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{

constexpr float kE = 2.7182817f;
constexpr float kReleaseSeconds = 0.7f;

// One phase evaluated on a history held newest first, the running sum rounded after every term.
// A phase with fewer coefficients than the history uses only those it has.
float PhaseValue(const float* history, const PhaseEntry& phase)
{
    const int n = std::min(phase.count, TruePeakLimiter::kHistoryLength);
    float s = 0.0f;
    for (int k = 0; k < n; ++k)
        s = static_cast<float>(double(s) + double(history[k]) * phase.coefficients[k]);
    return s;
}

constexpr int kPhaseGroup = 4;

// Up to kPhaseGroup phases evaluated side by side, two to an SSE2 register, for as many leading
// phases as have a coefficient for every sample of the history (a group of fewer runs zeros in
// the spare lanes and drops them); a leading phase with fewer coefficients is evaluated alone.
// Each sum keeps its own order and roundings. Gives the number of values written. Written with
// intrinsics because GCC 12's -O3 SLP vectoriser, given such side-by-side sums as plain code,
// drops the rounding to single precision between their terms.
int PhaseValues(const float* history, const PhaseEntry* phases, int remaining, float* values)
{
    constexpr int n = TruePeakLimiter::kHistoryLength;
    const int group = std::min(remaining, kPhaseGroup);
    int full = 0;
    while (full < group && phases[full].count >= n)
        ++full;
    if (full == 0)
    {
        values[0] = PhaseValue(history, phases[0]);
        return 1;
    }
    static constexpr float kSpare[n] = {};
    const auto coefficients = [&](int q) { return q < full ? phases[q].coefficients : kSpare; };
    const float* c0 = coefficients(0);
    const float* c1 = coefficients(1);
    const float* c2 = coefficients(2);
    const float* c3 = coefficients(3);
    __m128d sums01 = _mm_setzero_pd();
    __m128d sums23 = _mm_setzero_pd();
    for (int k = 0; k < n; ++k)
    {
        const __m128d h = _mm_set1_pd(history[k]);
        const __m128d terms01 = _mm_mul_pd(h, _mm_set_pd(c1[k], c0[k]));
        const __m128d terms23 = _mm_mul_pd(h, _mm_set_pd(c3[k], c2[k]));
        sums01 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sums01, terms01)));
        sums23 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sums23, terms23)));
    }
    float all[kPhaseGroup];
    _mm_storeu_ps(all, _mm_movelh_ps(_mm_cvtpd_ps(sums01), _mm_cvtpd_ps(sums23)));
    for (int q = 0; q < full; ++q)
        values[q] = all[q];
    return full;
}

// AbsInPlace and MaxValue over the values of every phase evaluated on a history held newest
// first (the first of equals wins), kept running, then over the newest sample: the
// interpolation does not pass through the samples, and a true peak never reads below the
// sample peak. With no phases every phase would be evaluated at the newest sample, which
// stands in. Declared inline so that TruePeak, on the per-frame path, keeps it inlined.
inline float HistoryPeak(const float* history, int phaseCount, const PhaseEntry* phases)
{
    float peak = history[0];
    if (phaseCount <= 0)
    {
        SignalMath::AbsInPlace(&peak, 1);
        return peak;
    }
    for (int p = 0; p < phaseCount;)
    {
        float values[kPhaseGroup];
        const int count = PhaseValues(history, phases + p, phaseCount - p, values);
        SignalMath::AbsInPlace(values, count);
        for (int q = 0; q < count; ++q, ++p)
            peak = p == 0 || values[q] > peak ? values[q] : peak;
    }
    float newest = history[0];
    SignalMath::AbsInPlace(&newest, 1);
    return newest > peak ? newest : peak;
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
        peakHistory.emplace_back();
        delayLine.emplace_back();
    }
    SetAttack(0.0f);
    SetRelease(kReleaseSeconds);
    SetThreshold(-1.0f);
    ratio = 100.0f;
    kneeDb = 12.0f;
    makeupDb = 0.0f;
}

void TruePeakLimiter::Reset()
{
    for (std::vector<float>* level :
         {&reductionDb, &levelDb, &computedDb, &smoothedDb, &heldDb, &controlDb, &gain})
        std::fill(level->begin(), level->end(), 0.0f);
    std::fill(peakHistory.begin(), peakHistory.end(), PeakHistory{});
    std::fill(delayLine.begin(), delayLine.end(), DelayLine{});
    deferred.Drop();
    ceilingExcess = CeilingExcess{};
}

void TruePeakLimiter::SetThreshold(float dB)
{
    thresholdDb = dB;
    ceilingDb = static_cast<float>(double(dB) + kCeilingMarginDb);
}

void TruePeakLimiter::SetAttack(float seconds)
{
    attackCoeff = SmoothingCoeff(seconds);
}

void TruePeakLimiter::SetRelease(float seconds)
{
    releaseCoeff = SmoothingCoeff(seconds);
    // A little under the release over a whole delay line, for the rounding of each step.
    releaseOverDelay =
        static_cast<float>(std::pow(double(releaseCoeff), double(kDelayLength)) * 0.999);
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
    peakHistory[channel].Push(sample);
}

void TruePeakLimiter::CopyTail(int channel, float* tail) const
{
    const float* history = peakHistory[channel].NewestFirst();
    std::reverse_copy(history, history + kHistoryLength - 1, tail);
}

void TruePeakLimiter::PushDelay(float sample, int channel)
{
    delayLine[channel].Push(sample);
}

float TruePeakLimiter::TruePeak(int channel, int phaseCount, const PhaseEntry* phases) const
{
    return HistoryPeak(peakHistory[channel].NewestFirst(), phaseCount, phases);
}

void TruePeakLimiter::ToDecibels(float peak, int detector)
{
    SettleQuietLevel();
    levelDb[detector] = TruePeakMeter::ToDbtp(peak);
}

void TruePeakLimiter::ComputeGain(float level, int detector)
{
    SettleQuietLevel();
    computedDb[detector] = GainComputer(level);
}

float TruePeakLimiter::GainComputer(float level) const
{
    const double x = level;
    const double t = thresholdDb;
    const double w = kneeDb;
    if (BelowKnee(level))
        return level;
    if (2.0 * std::fabs(static_cast<float>(x - t)) <= w)
    {
        const double d = x - t + w / 2.0;
        return static_cast<float>(x + (1.0 / ratio - 1.0) * (d * d) / (2.0 * w));
    }
    return static_cast<float>((x - t) / ratio + t);
}

bool TruePeakLimiter::BelowKnee(float level) const
{
    return 2.0 * (double(level) - thresholdDb) < -double(kneeDb);
}

void TruePeakLimiter::ComputeReduction(int detector)
{
    SettleQuietLevel();
    reductionDb[detector] = Reduction(levelDb[detector], computedDb[detector]);
}

float TruePeakLimiter::Reduction(float level, float computed)
{
    return static_cast<float>(double(level) - computed);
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
    gain[detector] = LinearGain(controlDb[detector]);
}

float TruePeakLimiter::LinearGain(float control)
{
    const float exponent = static_cast<float>(double(control) / 20.0);
    return static_cast<float>(std::pow(10.0, double(exponent)));
}

float TruePeakLimiter::FrameGain(float peak)
{
    if (peak == 0.0f)
        return QuietCeilingGain(HeldFrameGain());
    // ToDecibels, ComputeGain and ComputeReduction, with nothing deferred to settle: the frame
    // replaces all three values.
    deferred.Drop();
    levelDb[0] = TruePeakMeter::ToDbtp(peak);
    computedDb[0] = GainComputer(levelDb[0]);
    reductionDb[0] = Reduction(levelDb[0], computedDb[0]);
    Detect(reductionDb[0], 0);
    return CeilingGain(HeldFrameGain(), levelDb[0]);
}

float TruePeakLimiter::HeldFrameGain()
{
    ComputeControl(0);
    ComputeLinearGain(0);
    return Gain(0);
}

void TruePeakLimiter::DeferQuietLevel(int channels, const TruePeakMeter& meter)
{
    deferred.Keep(peakHistory, channels, meter);
    reductionDb[0] = 0.0f;
}

// Below the knee the gain computer passes the level unchanged: computed level and level agree.
void TruePeakLimiter::SettleDeferredLevel()
{
    levelDb[0] = computedDb[0] = deferred.LevelDb();
    deferred.Drop();
}

void TruePeakLimiter::DeferredLevel::Keep(const std::vector<PeakHistory>& peakHistories,
                                          int channels_, const TruePeakMeter& meter)
{
    pending = true;
    channels = channels_;
    for (int k = 0; k < channels; ++k)
        std::memcpy(histories[k], peakHistories[static_cast<size_t>(k)].NewestFirst(),
                    sizeof histories[k]);
    // A meter's phases hold exactly as many coefficients as the history has samples.
    static_assert(TruePeakMeter::kTapCount == kHistoryLength, "one coefficient per sample");
    phaseCount = meter.GetPhaseCount();
    for (int p = 0; p < phaseCount; ++p)
        std::memcpy(coefficients[p], meter.GetPhaseTable()[p].coefficients, sizeof coefficients[p]);
}

float TruePeakLimiter::DeferredLevel::LevelDb() const
{
    // An entry's coefficients are not const, but the evaluation only reads them.
    PhaseEntry phases[kMaxPhases];
    for (int p = 0; p < phaseCount; ++p)
        phases[p] = {const_cast<float*>(coefficients[p]), kHistoryLength};
    float peaks[kStretchChannels];
    for (int k = 0; k < channels; ++k)
        peaks[k] = HistoryPeak(histories[k], phaseCount, phases);
    SignalMath::AbsInPlace(peaks, channels);
    return TruePeakMeter::ToDbtp(SignalMath::MaxValue(peaks, channels));
}
