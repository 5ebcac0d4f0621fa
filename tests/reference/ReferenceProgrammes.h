#pragma once

#include "tests/reference/PlainJob.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// What a track of a generated programme carries; each of its channels gets its own variation.
enum class Signal
{
    Silence,     // digital silence
    LsbNoise,    // -1, 0 and 1 at random: far below the absolute gate, never measured
    Clicks,      // a -30 dBFS tone with 0.5 ms full-scale clicks every 250 ms
    Pulses,      // single full-scale samples every 10 ms over digital silence, on the
                 // track's first channel from the first frame on, a few frames later on the
                 // next channels
    InterSample, // a quiet tone with bursts of a quarter-rate sine sampled at 45 degrees,
                 // whose true peak lies 3 dB above its samples
    Speech,      // noise syllables between pauses of digital silence, their level drifting
    Steps,       // a tone stepping between -46 and -16 dBFS every 0.7 s, from quiet: loud
                 // steps lift the relative gate past quiet values already counted, long quiet
                 // ones lower it past values it left out, and the short-term values spread
    Crafted      // a loud tone, then pairs of -112 and 720 after ten zeros each, where the
                 // first interpolation phase is exactly 0 on a history that is not silent,
                 // then the tone again
};

// One generated job: its setup, the units the plug-in is handed, the programme's length and
// what its tracks carry (in track order, repeated for further tracks). Channels that no track
// covers run through every 16-bit value.
struct ReferenceCase
{
    std::string name;
    JobSetup setup;
    size_t unitFrames;
    double seconds;
    std::vector<Signal> signals;
    // Per track after the analysis of a two-pass job: 'L' limited, '-' not; empty otherwise.
    std::string limiting;
};

const std::vector<ReferenceCase>& ReferenceCases();

// How test output names a case.
inline void PrintTo(const ReferenceCase& reference, std::ostream* out)
{
    *out << reference.name;
}

Channels MakeProgramme(const ReferenceCase& reference);
