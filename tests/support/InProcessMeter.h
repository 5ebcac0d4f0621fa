#pragma once

#include "tests/support/Levels.h"
#include "tests/support/Programmes.h"

// Measures a programme's track with Plenio's own driver linked into this program: a
// DelayAudio instance runs a one-pass job on it exactly as the plug-in library would, and the
// track's results are read unrounded from the instance (the log would round them to a tenth).
// The pass is left open, since ending it would hand the results to the loudness log; so what
// the end of the pass would add to the true peak, the unfinished last block and the peaks
// between the last samples and the silence after them, is left out.
// Throws whatever the instance throws when it refuses the job.
Levels InProcessLevels(const Programme& programme);

// The driver's choice after the analysis of a job with the parameter document of
// ParameterXml: the track goes through the limiter when its true peak, raised by the gain
// change to targetLoudness, would pass kJobMaxTruePeak.
bool NeedsLimiter(const Levels& analysis, double targetLoudness);
