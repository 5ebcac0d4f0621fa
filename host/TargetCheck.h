#pragma once

#include "host/JobLog.h"
#include "host/ParameterDocument.h"
#include "host/TrackLayout.h"

#include <string>
#include <vector>

// The targets of a normalisation, as the job's parameter document sets them.
struct Targets
{
    bool shortTermMode = false; // lower to the maximum short-term target, else the programme's
    double loudness = 0;        // LUFS
    double shortTerm = 0;       // LUFS
    double maxTruePeak = 0;     // dBTP
};

Targets TargetsOf(const ParameterDocument& document);

// One line for each track whose processed programme missed its target by more than 0.5 LU,
// saying by how much and, where the track needed the true-peak limiter, what the limiter did
// as the processing row shows it: held the true peaks under the ceiling at that cost, or left
// them above it, by how much. A track that met its target but whose processed true peaks lie
// above the ceiling gets a line too. The target is the programme loudness, or in short-term mode
// the maximum short-term loudness (which that mode only lowers). rows: the analysis rows, then the
// processing rows, one per track each.
std::vector<std::string> MissedTargets(const std::vector<LogRow>& rows,
                                       const std::vector<Track>& tracks, const Targets& targets);
