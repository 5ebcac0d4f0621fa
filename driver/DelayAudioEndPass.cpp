#include "driver/DelayAudio.h"

#include "log/LogRecord.h"
#include "log/VornSingletonLoudnessLogger.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/TruePeakLimiter.h"

#include <cmath>

namespace
{

// Every level of a TrackResult starts here; an integrated loudness still at it was never
// measured.
constexpr float kStartLevel = -70.0f;

} // namespace

void DelayAudio::EndPass()
{
    RefuseOutsidePass();
    MeasureEndOfPass();
    ClearChannelBuffers();
    passRunning = false;
    if (numberOfPasses == 2 && passIndex == 0)
    {
        SetMeterModes(0);
        LogPassResults("Analysis");
        PrepareProcessPass();
    }
    else if (numberOfPasses == 2 && passIndex == 1)
    {
        LogPassResults("Process");
    }
    else if (numberOfPasses == 1 && passIndex == 0)
    {
        SetMeterModes(0);
        LogPassResults("Analysis");
    }
}

void DelayAudio::SetMeterModes(int mode)
{
    for (std::unique_ptr<LoudnessMeter>& meter : loudnessMeters)
        meter->SetMode(mode);
}

// The gain change in dB that brings a track to its target. Maximum-short-term normalisation
// only ever lowers a track. A programme loudness that was never measured (nothing passed the
// gates, e.g. a silent track) gives no change: raising it by the whole distance to the target
// would turn near-silence into loud noise.
float DelayAudio::GainChange(const TrackResult& result) const
{
    if (normalisationMode == 0)
    {
        if (result.integrated == kStartLevel)
            return 0.0f;
        return static_cast<float>(double(targetLoudness) - result.integrated);
    }
    const auto d = static_cast<float>(double(targetShortTermLoudness) - result.maxShortTerm);
    return d > 0.0f ? 0.0f : d;
}

void DelayAudio::PrepareProcessPass()
{
    trackGains.clear();
    trackNeedsLimiter.clear();
    processingStart.resize(results.size());
    const auto threshold =
        static_cast<float>(double(targetMaxTruePeak) - TruePeakLimiter::kCeilingMarginDb);
    for (size_t t = 0; t < results.size(); ++t)
    {
        const TrackResult& result = results[t];
        const float d = GainChange(result);
        const auto headroom =
            static_cast<float>(double(targetMaxTruePeak) - (double(result.maxTruePeak) + d));
        trackNeedsLimiter.push_back(headroom < 0.0f);
        const auto exponent = static_cast<float>(double(d) / 20.0);
        trackGains.push_back(static_cast<float>(std::pow(10.0, double(exponent))));

        // The limiter enters every processing pass as new (StartPass resets it too). A reset
        // rather than a further Init, which would add a set of entries at every analysis and
        // grow without bound in a sequence that repeats its passes.
        limiters[t]->Reset();
        limiters[t]->SetThreshold(threshold);
        processingStart[t].Keep(*loudnessMeters[t], trackChannelCounts[t]);
    }
    // Ready for the processing pass, whose start does the same: it is measured afresh.
    ResetMeasurement();
    gainsDecided = true;
}

// Channel numbers in the records count only the tracks' channels, from 0.
LogRecord DelayAudio::MakeLogRecord(const std::string& passName, size_t track,
                                    int32_t firstChannel) const
{
    const TrackResult& result = results[track];
    LogRecord record;
    record.passName = juce::String(passName);
    record.firstChannel = firstChannel;
    record.lastChannel = firstChannel + trackChannelCounts[track] - 1;
    record.integrated = result.integrated;
    record.loudnessRange = result.loudnessRange;
    record.maxTruePeak = result.maxTruePeak;
    SignalMath::SamplesToTimeCode(result.maxTruePeakPos, timeCodeRate, sampleRate,
                                  &record.maxTruePeakTime);
    record.maxShortTerm = result.maxShortTerm;
    SignalMath::SamplesToTimeCode(result.maxShortTermPos, timeCodeRate, sampleRate,
                                  &record.maxShortTermTime);
    record.maxMomentary = result.maxMomentary;
    SignalMath::SamplesToTimeCode(result.maxMomentaryPos, timeCodeRate, sampleRate,
                                  &record.maxMomentaryTime);
    return record;
}

void DelayAudio::LogPassResults(std::string passName)
{
    int32_t firstChannel = 0;
    for (size_t t = 0; t < results.size(); ++t)
    {
        const LogRecord record = MakeLogRecord(passName, t, firstChannel);
        firstChannel += trackChannelCounts[t];
        VornSingletonLoudnessLogger::getInstance().addEntry(record, logFileName, logPath,
                                                            logEntryName, timeCodeRate);
    }
}
