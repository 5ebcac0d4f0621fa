#pragma once

#include "host/AudioFiles.h"
#include "host/JobLog.h"
#include "host/TargetCheck.h"
#include "host/TrackLayout.h"

#include <string>
#include <vector>

// What the input really was, said once the job has read it: samples that 16 bits cannot carry
// (beyond full scale, clipped; no number, read as 0) and a file that holds fewer frames than
// its header promises. name: the input as the user named it; wroteOutput: after a
// normalisation that wrote its output.
std::vector<std::string> InputNotes(const AudioReader& input, const std::string& name,
                                    bool wroteOutput);

// A line for each track whose analysis measured nothing (no programme loudness: silence, a
// level under the -70 LUFS gate, or less than 400 ms of audio). The plug-in gives such a track
// no gain, so after a normalisation its output is its input, unless its true peak lies above
// the ceiling, where the limiter holds and delays it; the line says which. rows: the analysis
// rows, then the processing rows, one per track each.
std::vector<std::string> UnmeasuredTracks(const std::vector<LogRow>& rows,
                                          const std::vector<Track>& tracks, const Targets& targets,
                                          bool wroteOutput);
