#pragma once

#include "tests/support/Levels.h"
#include "tests/support/PluginJob.h"

// Measures one track with libebur128, a meter independent of Plenio: integrated loudness,
// loudness range and true peak (libebur128's own interpolator; the largest of the channels).
// The samples are handed over as the plug-in reads them, each value divided by 32767 as a
// single-precision float. The channel count gives the roles: 1 a mono track, 2 left and
// right, 6 a 5.1 track in the order L, R, C, LFE (not counted in loudness), Ls, Rs.
// Throws std::runtime_error for another channel count or when libebur128 fails.
Levels PeerLevels(const Channels& channels, int sampleRate);
