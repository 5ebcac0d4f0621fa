/*
 * Generates a deterministic interleaved 16-bit programme with one voice per channel. Each voice
 * mixes enveloped tones, speech-like noise syllables, slow scene gain changes and short loud
 * bursts. The constructor keeps the voices' starting state so that Rewind replays exactly the same
 * samples, and Next advances every voice by the requested number of frames.
 */
#include "bench/SyntheticProgramme.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The quarter-rate sine at 45 degrees: its samples lie 3 dB below its peaks.
constexpr double kBurstPattern[4] = {0.70710678, 0.70710678, -0.70710678, -0.70710678};

int16_t Quantise(double v)
{
    // Clamps to [-1, 1] and rounds half away from zero: 1.0 becomes 32767 and -1.0 becomes -32767,
    // never -32768.
    const double scaled = std::clamp(v, -1.0, 1.0) * 32767.0;
    return static_cast<int16_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

} // namespace

SyntheticProgramme::SyntheticProgramme(int sampleRate_, const BenchLayout& layout)
    : sampleRate(sampleRate_)
{
    std::vector<double> levelDb(static_cast<size_t>(layout.channels), -40.0);
    std::vector<bool> lfe(static_cast<size_t>(layout.channels), false);
    for (size_t t = 0; t < layout.tracks.size(); ++t)
    {
        const BenchTrack& track = layout.tracks[t];
        for (int p = 0; p < track.channels; ++p)
        {
            const auto c = static_cast<size_t>(track.firstChannel + p);
            // Even-indexed tracks sit at -21 dB and odd ones at -13 dB, with channels from a
            // track's fifth onward 6 dB lower. Channels in no track stay at -40 dB.
            levelDb[c] = (t % 2 == 0 ? -21.0 : -13.0) - (p >= 4 ? 6.0 : 0.0);
            lfe[c] = track.channels == 6 && p == 3;
        }
    }
    for (size_t c = 0; c < levelDb.size(); ++c)
        start.push_back(MakeVoice(sampleRate, c + 1, levelDb[c], lfe[c]));
    voices = start;
}

SyntheticProgramme::Voice SyntheticProgramme::MakeVoice(int sampleRate, uint64_t seed,
                                                        double levelDb, bool lfe)
{
    Voice v{};
    v.noise = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    // The three oscillators are the main tone, a second tone and a slow envelope. For seed 1 they
    // run at 217, 286.5 and 0.06 Hz; an LFE voice's main tone is 55 Hz.
    const double hz[3] = {lfe ? 55.0 : 180.0 + 37.0 * double(seed % 7), 1.5 * (190.0 + seed),
                          0.05 + 0.01 * double(seed % 5)};
    for (int k = 0; k < 3; ++k)
    {
        const double w = 2.0 * kPi * hz[k] / sampleRate;
        // Each tone is a unit phasor advanced each sample by multiplying it with a step phasor of
        // angle w, so no sin call is needed per sample.
        v.tone[k][0] = 1.0;
        v.tone[k][1] = 0.0;
        v.step[k][0] = std::cos(w);
        v.step[k][1] = std::sin(w);
    }
    v.level = std::pow(10.0, levelDb / 20.0);
    v.lfe = lfe;
    v.sceneGain = 1.0;
    v.sceneTarget = 1.0;
    v.burstCountdown = sampleRate * 2 + static_cast<int>(seed * 977 % 48000);
    return v;
}

void SyntheticProgramme::Rewind()
{
    voices = start;
}

void SyntheticProgramme::Next(int16_t* interleaved, int frames)
{
    const size_t channels = voices.size();
    for (size_t c = 0; c < channels; ++c)
    {
        Voice& voice = voices[c];
        for (int i = 0; i < frames; ++i)
            interleaved[static_cast<size_t>(i) * channels + c] = Quantise(NextSample(voice));
    }
}

double SyntheticProgramme::Uniform(Voice& voice) const
{
    voice.noise ^= voice.noise >> 12;
    voice.noise ^= voice.noise << 25;
    voice.noise ^= voice.noise >> 27;
    // The top 53 bits of the scrambled state, divided by 2^53, give a uniform value in [0, 1).
    return double((voice.noise * 0x2545F4914F6CDD1Dull) >> 11) / double(1ull << 53);
}

double SyntheticProgramme::NextSample(Voice& v) const
{
    for (int k = 0; k < 3; ++k)
    {
        const double re = v.tone[k][0] * v.step[k][0] - v.tone[k][1] * v.step[k][1];
        const double im = v.tone[k][1] * v.step[k][0] + v.tone[k][0] * v.step[k][1];
        v.tone[k][0] = re;
        v.tone[k][1] = im;
    }
    const double envelope = 0.6 + 0.4 * v.tone[2][1];
    double music = envelope * (0.30 * v.tone[0][1] + (v.lfe ? 0.0 : 0.18 * v.tone[1][1]));

    double speech = 0.0;
    if (!v.lfe)
    {
        const double white = 2.0 * Uniform(v) - 1.0;
        if (v.syllableLeft > 0)
        {
            v.lowPassed += 0.3 * (white - v.lowPassed);
            const double x = double(v.syllableLeft--) / v.syllableLength;
            speech = v.syllableLevel * (1.0 - std::fabs(2.0 * x - 1.0)) * v.lowPassed;
        }
        else if (v.pauseLeft > 0)
            --v.pauseLeft;
        else
        {
            // A new syllable lasts 120 to 300 ms. The pause after it lasts 40 to 190 ms, or up to
            // 640 ms one time in ten. Its level runs from 3 down to about 0.75.
            v.syllableLength = static_cast<int>(sampleRate * (0.12 + 0.18 * Uniform(v)));
            v.syllableLeft = v.syllableLength;
            v.pauseLeft = static_cast<int>(sampleRate *
                                           (0.04 + (Uniform(v) < 0.1 ? 0.6 : 0.15) * Uniform(v)));
            v.syllableLevel = 3.0 * std::pow(10.0, -0.6 * Uniform(v));
        }
    }

    if (--v.sceneLeft <= 0)
    {
        // A scene lasts 15 to 40 seconds and aims at a gain from -8 to +4 dB. sceneGain approaches
        // that target with a time constant of about one second.
        v.sceneLeft = static_cast<int>(sampleRate * (15.0 + 25.0 * Uniform(v)));
        v.sceneTarget = std::pow(10.0, (-8.0 + 12.0 * Uniform(v)) / 20.0);
    }
    v.sceneGain += (v.sceneTarget - v.sceneGain) * (1.0 / sampleRate);

    double burst = 0.0;
    if (v.burstLeft > 0)
        burst = 1.27 * kBurstPattern[v.burstLeft-- % 4];
    else if (--v.burstCountdown <= 0)
    {
        // A burst lasts 3 ms (144 samples at 48 kHz), and the next one comes 1.5 to 4 seconds
        // later.
        v.burstLeft = sampleRate * 3 / 1000;
        v.burstCountdown = static_cast<int>(sampleRate * (1.5 + 2.5 * Uniform(v)));
    }
    return v.level * v.sceneGain * (music + speech) + (v.lfe ? 0.0 : burst);
}
