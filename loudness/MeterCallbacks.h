#pragma once

class LoudnessMeter;

// Receives one result of a LoudnessMeter: value in LUFS (in LU for the loudness range),
// position in sample frames of the pass (meaningful for momentary and short-term values only;
// 0 for integrated loudness and loudness range), and the track index and opaque owner the
// meter was constructed with. Runs synchronously inside the meter's feeds.
using MeterCallback = void (*)(float value, int pos, int trackIndex, void* owner);

// The result callbacks of one meter; a null slot is skipped.
struct MeterCallbacks
{
    MeterCallback onMomentary = nullptr;
    MeterCallback onShortTerm = nullptr;
    MeterCallback onIntegrated = nullptr;
    MeterCallback onLoudnessRange = nullptr;
};

// Hands the mean square of a full window of K-weighted samples of `channel` (its position in
// the track) to `meter`, with the position given with the feed during which the window ran over.
using WindowCallback = void (*)(float meanSquare, int channel, LoudnessMeter* meter, int pos);
