#pragma once

#include "loudness/MeterCallbacks.h"

// The result callbacks through which every track's meter reports into its instance's
// TrackResult. owner is the DelayAudio; a null owner is ignored. Maxima are replaced only by
// strictly greater values, so a tie keeps the earlier position.
void OnMaxMomentary(float value, int pos, int trackIndex, void* owner);
void OnMaxShortTerm(float value, int pos, int trackIndex, void* owner);
void OnIntegratedLoudness(float value, int pos, int trackIndex, void* owner);
void OnLoudnessRange(float value, int pos, int trackIndex, void* owner);
void OnMaxTruePeak(float value, int pos, int trackIndex, void* owner);

// Stores the four meter callbacks into table and returns it.
MeterCallbacks* InitMeterCallbacks(MeterCallbacks* table);

// The one table of the process, filled once before its first use (safe from any thread).
const MeterCallbacks& ProcessMeterCallbacks();
