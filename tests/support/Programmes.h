#pragma once

#include "tests/support/PluginJob.h"

#include <string>

// The sample rates the plug-in supports, in Hz.
constexpr int kSampleRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// A synthetic programme as the interface carries it: one track, its samples in 16 bits (a
// value v of [-1, 1] stored as v * 32767 rounded to the nearest step). Every programme is made
// by our own code from fixed seeds, so it is the same at every run; its timing (syllables,
// chords, hits) is the same at every sample rate.
struct Programme
{
    std::string name;
    int sampleRate = 0;
    int layoutCode = 0; // the first group's layout: 2 one stereo track, 6 one 5.1 track
    Channels channels;
};

// How a programme is made: its name, its layout code and the maker of its channels at a
// sample rate.
struct ProgrammeKind
{
    const char* name;
    int layoutCode;
    Channels (*make)(int sampleRate);
};

// speech, 60 s stereo: syllables of voiced harmonics with formants and of band-pass noise,
// some with a plosive burst, shaped by attack and decay, grouped into words and phrases with
// silent pauses. About -27.6 LUFS, true peak about -7 dBTP.
// music, 60 s stereo: chords of harmonic tones over a noise bed, under a slow swell of 18 dB,
// with percussive hits whose 11 kHz crests fall between samples. About -22.2 LUFS, true peak
// about -3 dBTP.
// surround, 60 s 5.1 (L R C LFE Ls Rs): music on L and R, speech on C, a 45 Hz rumble on LFE
// and decorrelated ambience on Ls and Rs. About -21.9 LUFS, true peak about -9 dBTP.
extern const ProgrammeKind kProgrammes[3];

Programme MakeProgramme(const ProgrammeKind& kind, int sampleRate);
