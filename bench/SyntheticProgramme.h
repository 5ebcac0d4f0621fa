#pragma once

#include "bench/BenchLayout.h"

#include <cstdint>
#include <vector>

// A deterministic programme of any length for the benchmark, made unit by unit so that a long
// one needs no memory of its own: every channel mixes two tones under a slow envelope with
// syllable-like noise bursts and pauses, a scene level that changes every 15 to 40 s, and
// short bursts whose inter-sample peaks lie about 2 dB above full scale. Within a 5.1 track
// the LFE carries a low tone only and the surrounds lie 6 dB lower; the tracks of a layout
// alternate between about -24 LUFS (raised to -23 LUFS they need limiting) and 8 dB louder.
//
//     SyntheticProgramme programme(48000, layout);
//     programme.Next(interleaved, 4800);   // 4800 frames of layout.channels samples
//     programme.Rewind();                  // the same samples again from the first frame
class SyntheticProgramme
{
public:
    SyntheticProgramme(int sampleRate, const BenchLayout& layout);

    int Channels() const { return static_cast<int>(voices.size()); }

    // Writes the next frames frames, interleaved: frames * Channels() 16-bit samples.
    void Next(int16_t* interleaved, int frames);

    // Starts the programme again from its first frame.
    void Rewind();

private:
    struct Voice
    {
        // Two tones and a slow envelope as rotating phasors.
        double tone[3][2];
        double step[3][2];
        uint64_t noise;
        double lowPassed;
        int syllableLeft;
        int syllableLength;
        int pauseLeft;
        double syllableLevel;
        int sceneLeft;
        double sceneGain;
        double sceneTarget;
        int burstLeft;
        int burstCountdown;
        double level; // linear, of the voice's role in its track
        bool lfe;
    };

    static Voice MakeVoice(int sampleRate, uint64_t seed, double levelDb, bool lfe);
    double NextSample(Voice& voice) const;
    double Uniform(Voice& voice) const; // in [0, 1)

    int sampleRate;
    std::vector<Voice> start;
    std::vector<Voice> voices;
};
