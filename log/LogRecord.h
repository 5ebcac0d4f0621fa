#pragma once

#include "loudness/TimeCode.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// One track's results for one pass, as the driver hands them to the logger.
// Levels are single-precision: loudness in LUFS, loudness range in LU, true peak in dBTP.
// Each time code tells where its maximum was found. The logger copies the record and
// rounds the levels to a tenth when it writes the row.
struct LogRecord
{
    juce::String passName;    // "Analysis" or "Process"
    int32_t firstChannel = 0; // 0-based, counted over the tracks' channels only
    int32_t lastChannel = 0;  // inclusive
    float integrated = 0.0f;
    float loudnessRange = 0.0f;
    float maxTruePeak = 0.0f;
    TimeCode maxTruePeakTime;
    float maxShortTerm = 0.0f;
    TimeCode maxShortTermTime;
    float maxMomentary = 0.0f;
    TimeCode maxMomentaryTime;
};
