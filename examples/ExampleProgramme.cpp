// Writes the example programme: 30 s of 16-bit stereo at 48 kHz with speech-like and
// music-like passages and a few short bursts whose true peak lies well above their samples.
//
//     plenio-example examples/programme.wav
//
// The programme is quiet (about -26.6 LUFS) with true peaks near -2.5 dBTP, so normalising it to
// -23 LUFS / -1 dBTP needs the limiter. Everything is computed from fixed constants and a
// seeded generator, so every run writes the same file.

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kRate = 48000;
constexpr double kSeconds = 30.0;
constexpr double kPi = 3.14159265358979323846;

struct Frame
{
    double left = 0.0;
    double right = 0.0;
};

// A deterministic source of noise (xorshift32), uniform in [-1, 1].
class Noise
{
public:
    double Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483647.5 - 1.0;
    }

private:
    uint32_t state = 0x2545F491u;
};

// A two-pole resonator: the formants of the voice.
class Resonator
{
public:
    double Run(double x, double frequency, double bandwidth)
    {
        const double r = std::exp(-kPi * bandwidth / kRate);
        const double a1 = 2.0 * r * std::cos(2.0 * kPi * frequency / kRate);
        const double a2 = -r * r;
        const double y = (1.0 - r) * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double y1 = 0.0;
    double y2 = 0.0;
};

// Speech-like: a gliding buzz through three vowel formants, in syllables of about 200 ms
// grouped into phrases with pauses, with a hiss at the start of some syllables.
class Voice
{
public:
    double Next(double t)
    {
        const double phraseTime = std::fmod(t, 2.4);
        if (phraseTime > 2.0)
            return 0.0; // the pause between phrases
        const int syllable = static_cast<int>(phraseTime / 0.2);
        const double inSyllable = std::fmod(phraseTime, 0.2) / 0.2;
        const double envelope = std::sin(kPi * inSyllable);

        pitchPhase += (115.0 + 20.0 * std::sin(2.0 * kPi * 0.6 * t)) / kRate;
        pitchPhase -= std::floor(pitchPhase);
        const double buzz = 2.0 * pitchPhase - 1.0;

        const std::array<double, 3>& vowel = kVowels[static_cast<size_t>(syllable) % 5];
        double voiced = 0.0;
        for (size_t f = 0; f < 3; ++f)
            voiced += formants[f].Run(buzz, vowel[f], 90.0 + 40.0 * f) / (1.0 + f);
        const double hiss = syllable % 3 == 0 && inSyllable < 0.25 ? 0.08 * noise.Next() : 0.0;
        return envelope * (6.0 * voiced + hiss);
    }

private:
    static constexpr std::array<double, 3> kVowels[5] = {{730, 1090, 2440},
                                                         {270, 2290, 3010},
                                                         {530, 1840, 2480},
                                                         {570, 840, 2410},
                                                         {300, 870, 2240}};

    double pitchPhase = 0.0;
    std::array<Resonator, 3> formants;
    Noise noise;
};

// Music-like: a chord every 2 s (C, A minor, F, G) of decaying harmonic tones spread across
// the stereo field, a bass note and a kick on every beat of 0.5 s and hats between them.
class Band
{
public:
    Frame Next(double t)
    {
        static constexpr double kChords[4][3] = {{261.63, 329.63, 392.00},
                                                 {220.00, 261.63, 329.63},
                                                 {174.61, 220.00, 261.63},
                                                 {196.00, 246.94, 293.66}};
        const double(&chord)[3] = kChords[static_cast<int>(t / 2.0) % 4];
        const double inChord = std::fmod(t, 2.0);
        const double inBeat = std::fmod(t, 0.5);
        const double inHalfBeat = std::fmod(t, 0.25);

        Frame frame;
        for (int n = 0; n < 3; ++n)
        {
            const double tone = Harmonics(chord[n] * inChord, 6) * std::exp(-1.2 * inChord);
            const double pan = 0.25 + 0.25 * n; // left, centre, right
            frame.left += (1.0 - pan) * tone;
            frame.right += pan * tone;
        }
        const double bass = 0.8 * Harmonics(chord[0] / 2.0 * inBeat, 3) * std::exp(-4.0 * inBeat);
        const double kick =
            std::sin(2.0 * kPi * (50.0 * inBeat + 12.0 * (1.0 - std::exp(-inBeat * 40.0)))) *
            std::exp(-18.0 * inBeat);
        const double hat =
            inHalfBeat < 0.03 ? 0.15 * Bright(noise.Next()) * (1.0 - inHalfBeat / 0.03) : 0.0;
        frame.left += bass + kick + 0.6 * hat;
        frame.right += bass + kick + hat;
        return frame;
    }

private:
    // A tone of the given harmonics at 1/h, from the cycles elapsed since its start.
    static double Harmonics(double cycles, int count)
    {
        double sum = 0.0;
        for (int h = 1; h <= count; ++h)
            sum += std::sin(2.0 * kPi * h * cycles) / h;
        return sum;
    }

    // First difference: noise tilted towards the highs.
    double Bright(double x)
    {
        const double y = x - previous;
        previous = x;
        return y;
    }

    Noise noise;
    double previous = 0.0;
};

// A 1 ms burst at a quarter of the sample rate, a quarter cycle off the samples: every
// sample lies at amplitude / sqrt(2), the waveform between them reaches the amplitude.
double InterSamplePeak(int64_t frame, int64_t start, double amplitude)
{
    const int64_t i = frame - start;
    if (i < 0 || i >= kRate / 1000)
        return 0.0;
    return amplitude * std::sin(kPi / 2.0 * static_cast<double>(i) + kPi / 4.0);
}

// How loud each part is over time: speech, music, speech over a soft bed, music to the end.
struct Mix
{
    double voice;
    double band;
};

Mix MixAt(double t)
{
    if (t < 8.0)
        return {1.0, 0.0};
    if (t < 20.0)
        return {0.0, 1.0};
    if (t < 26.0)
        return {1.0, 0.15};
    return {0.0, 1.0};
}

std::vector<int16_t> Programme()
{
    constexpr int64_t frames = static_cast<int64_t>(kSeconds * kRate);
    constexpr double kVoiceGain = 0.0028;
    constexpr double kBandGain = 0.075;
    constexpr double kPeakAmplitude = 0.7;
    const int64_t peaks[] = {9 * kRate + 12000, 15 * kRate + 6000, 27 * kRate + 30000};

    Voice voice;
    Band band;
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const Mix mix = MixAt(t);
        const double spoken = kVoiceGain * mix.voice * voice.Next(t);
        const Frame played = band.Next(t);
        double burst = 0.0;
        for (int64_t start : peaks)
            burst += InterSamplePeak(i, start, kPeakAmplitude);
        const double fade = std::min(1.0, (kSeconds - t) / 1.5); // the last chord fades out
        const double left = fade * (spoken + kBandGain * mix.band * played.left) + burst;
        const double right = fade * (spoken + kBandGain * mix.band * played.right) + burst;
        for (double value : {left, right})
            samples.push_back(
                static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0)));
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: plenio-example OUTPUT.wav\n");
        return 2;
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr)
    {
        std::fprintf(stderr, "plenio-example: cannot write %s: %s\n", argv[1],
                     sf_strerror(nullptr));
        return 1;
    }
    const std::vector<int16_t> samples = Programme();
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    sf_close(file);
    if (!written)
    {
        std::fprintf(stderr, "plenio-example: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
