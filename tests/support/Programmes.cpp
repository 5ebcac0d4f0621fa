#include "tests/support/Programmes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace
{

constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<double>;

// splitmix64: a small generator of uniform numbers that gives the same stream everywhere.
class Random
{
public:
    explicit Random(uint64_t seed) : state(seed) {}

    double Uniform(double low, double high)
    {
        return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
    }
    double Noise() { return Uniform(-1.0, 1.0); }

    // White noise whose power per hertz is the same at every rate: filtered to a band, it
    // keeps its level whatever the rate.
    double Noise(int rate) { return std::sqrt(rate / 48000.0) * Noise(); }
    int Between(int low, int high) // both included
    {
        return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
    }

private:
    uint64_t Next()
    {
        uint64_t z = state += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    uint64_t state;
};

// A second-order filter section.
class Biquad
{
public:
    // Band-pass with a peak gain of 1 at its centre.
    static Biquad BandPass(int rate, double hz, double q)
    {
        const double w = 2.0 * kPi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        return Biquad(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha);
    }

    // Butterworth low-pass.
    static Biquad LowPass(int rate, double hz)
    {
        const double w = 2.0 * kPi * hz / rate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        return Biquad((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c,
                      1.0 - alpha);
    }

    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
        : b0(b0 / a0), b1(b1 / a0), b2(b2 / a0), a1(a1 / a0), a2(a2 / a0)
    {
    }

    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Noise shaped by a band-pass and kept within the audio band at every rate, so that its
// level and its true peaks do not depend on the rate.
class ShapedNoise
{
public:
    ShapedNoise(int rate, double hz, double q)
        : rate(rate), band(Biquad::BandPass(rate, hz, q)), top(Biquad::LowPass(rate, 9000.0))
    {
    }
    double operator()(Random& noise) { return top(band(noise.Noise(rate))); }

private:
    int rate;
    Biquad band, top;
};

// One-pole low-pass.
class LowPass
{
public:
    LowPass(int rate, double hz) : a(std::exp(-2.0 * kPi * hz / rate)) {}
    double operator()(double x) { return y = (1.0 - a) * x + a * y; }

private:
    double a;
    double y = 0.0;
};

size_t Samples(double seconds, int rate)
{
    return static_cast<size_t>(std::lround(seconds * rate));
}

double Decibels(double db)
{
    return std::pow(10.0, db / 20.0);
}

// 0 below 0, 1 above 1, a raised cosine between.
double Ramp(double x)
{
    return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(kPi * x);
}

// The emphasis of a vocal tract with formants f1 and f2 at frequency f.
double Formants(double f, double f1, double f2)
{
    const auto peak = [f](double centre, double width)
    { return 1.0 / (1.0 + (f - centre) * (f - centre) / (width * width)); };
    return peak(f1, 150.0) + 0.6 * peak(f2, 250.0) + 0.05;
}

// Adds one syllable at start and returns its length in seconds. The plan decides its shape;
// noise gives the samples of its hiss and of the burst of a plosive onset, which rises within
// 0.2 ms so that it stays within the band of recorded sound at every rate.
double AddSyllable(Signal& out, double start, int rate, double gain, Random& plan, Random& noise)
{
    const double length = plan.Uniform(0.08, 0.25);
    const bool voiced = plan.Uniform(0.0, 1.0) < 0.75;
    const double plosive = plan.Uniform(0.0, 1.0) < 0.35 ? plan.Uniform(3.0, 6.0) : 0.0;
    const double f0 = plan.Uniform(100.0, 220.0);
    const double glide = plan.Uniform(-0.2, 0.2);
    const double f1 = plan.Uniform(300.0, 800.0);
    const double f2 = plan.Uniform(900.0, 2500.0);
    ShapedNoise hiss(rate, plan.Uniform(2500.0, 6000.0), 2.0);
    ShapedNoise puff(rate, plan.Uniform(1000.0, 4000.0), 0.7);
    const double hissLevel = voiced ? 0.15 : 1.5;
    const double attack = 0.015, decay = 0.4 * length;

    const size_t first = Samples(start, rate);
    const size_t count = std::min(Samples(length, rate), out.size() - std::min(first, out.size()));
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double envelope = Ramp(t / attack) * Ramp((length - t) / decay);
        phase += 2.0 * kPi * f0 * (1.0 + glide * t / length) / rate;
        double v = hissLevel * hiss(noise);
        for (int k = 1; voiced && k <= 12; ++k)
            v += std::sin(k * phase) * Formants(k * f0, f1, f2) / k;
        const double burst = plosive * Ramp(t / 0.0002) * std::exp(-t / 0.003) * puff(noise);
        out[first + i] += gain * (envelope * v + burst);
    }
    return length;
}

// A voice talking in phrases of words of syllables, with pauses of silence.
Signal Voice(int rate, double seconds, uint64_t seed)
{
    Signal out(Samples(seconds, rate), 0.0);
    Random plan(seed), noise(seed ^ 0xA5A5A5A5u);
    double t = 0.5;
    while (t < seconds - 2.0)
    {
        for (int words = plan.Between(2, 6); words > 0; --words)
        {
            const double gain = Decibels(plan.Uniform(-6.0, 0.0));
            for (int syllables = plan.Between(1, 4); syllables > 0; --syllables)
                t += AddSyllable(out, t, rate, gain, plan, noise) + plan.Uniform(0.02, 0.06);
            t += plan.Uniform(0.08, 0.2);
        }
        t += plan.Uniform(0.4, 1.2);
    }
    return out;
}

using Stereo = std::array<Signal, 2>;

// Adds one chord of four harmonic voices, each panned on its own, from start for length
// seconds, with a soft attack, a decay to a sustain and a release.
void AddChord(Stereo& out, double start, double length, int rate, Random& plan)
{
    static const double roots[] = {110.0, 123.47, 130.81, 146.83, 164.81, 174.61, 196.0, 220.0};
    const double root = roots[plan.Between(0, 7)];
    const double third = plan.Uniform(0.0, 1.0) < 0.5 ? 1.25 : 1.2;
    const double ratios[] = {1.0, third, 1.5, 2.0};
    const size_t first = Samples(start, rate);
    const size_t count = std::min(Samples(length, rate), out[0].size() - first);
    for (double ratio : ratios)
    {
        const double pan = plan.Uniform(0.15, 0.85) * kPi / 2.0;
        const double gains[] = {0.06 * std::cos(pan), 0.06 * std::sin(pan)};
        const double w = 2.0 * kPi * root * ratio / rate;
        for (size_t i = 0; i < count; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            const double envelope =
                Ramp(t / 0.03) * (0.6 + 0.4 * std::exp(-t / 0.5)) * Ramp((length - t) / 0.1);
            const double x = w * static_cast<double>(i);
            const double v =
                envelope * (std::sin(x) + 0.4 * std::sin(2.0 * x) + 0.2 * std::sin(3.0 * x));
            out[0][first + i] += gains[0] * v;
            out[1][first + i] += gains[1] * v;
        }
    }
}

// Adds a percussive hit at start: a thump, and an 11 kHz crack whose crests, at a phase of
// its own, mostly fall between the samples. The crack rises within 0.2 ms rather than at once,
// so that it stays within the band of recorded sound at every rate.
void AddHit(Stereo& out, double start, int rate, Random& plan)
{
    const double crack = plan.Uniform(0.45, 0.7);
    const double phase = plan.Uniform(0.0, 2.0 * kPi);
    const double balance = plan.Uniform(0.8, 1.0);
    const size_t first = Samples(start, rate);
    const size_t count = std::min(Samples(0.2, rate), out[0].size() - first);
    for (size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double v = crack * Ramp(t / 0.0002) * std::exp(-t / 0.002) *
                             std::sin(2.0 * kPi * 11000.0 * t + phase) +
                         0.3 * std::exp(-t / 0.06) * std::sin(2.0 * kPi * 80.0 * t);
        out[0][first + i] += v;
        out[1][first + i] += balance * v;
    }
}

// Music: a chord every 2.5 s over a noise bed, both under a slow swell between -18 and 0 dB,
// and, when hits is set, a hit on most half seconds.
Stereo Band(int rate, double seconds, uint64_t seed, bool hits)
{
    const size_t n = Samples(seconds, rate);
    Stereo out{Signal(n, 0.0), Signal(n, 0.0)};
    Random plan(seed), noise(seed ^ 0x5A5A5A5Au);
    for (double t = 0.0; t + 2.5 <= seconds; t += 2.5)
        AddChord(out, t, 2.5, rate, plan);
    LowPass bedLeft(rate, 2000.0), bedRight(rate, 2000.0);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double swell = Decibels(-9.0 + 9.0 * std::sin(2.0 * kPi * t / 23.0));
        out[0][i] = swell * (out[0][i] + 0.15 * bedLeft(noise.Noise(rate)));
        out[1][i] = swell * (out[1][i] + 0.15 * bedRight(noise.Noise(rate)));
    }
    for (double t = 0.25; hits && t + 0.2 <= seconds; t += 0.5)
        if (plan.Uniform(0.0, 1.0) < 0.8)
            AddHit(out, t, rate, plan);
    return out;
}

std::vector<int16_t> Quantise(const Signal& signal, double gain)
{
    std::vector<int16_t> samples(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        samples[i] =
            static_cast<int16_t>(std::lround(std::clamp(gain * signal[i], -1.0, 1.0) * 32767.0));
    return samples;
}

Channels Speech(int sampleRate)
{
    const Signal voice = Voice(sampleRate, 60.0, 1);
    return {Quantise(voice, 0.17), Quantise(voice, 0.145)};
}

Channels Music(int sampleRate)
{
    const Stereo band = Band(sampleRate, 60.0, 2, true);
    return {Quantise(band[0], 1.0), Quantise(band[1], 1.0)};
}

Channels Surround(int sampleRate)
{
    const double seconds = 60.0;
    const Stereo band = Band(sampleRate, seconds, 3, true);
    const Signal voice = Voice(sampleRate, seconds, 4);
    const size_t n = voice.size();
    Signal rumble(n), left(n), right(n);
    Random noise(5);
    LowPass airLeft(sampleRate, 1500.0), airRight(sampleRate, 1500.0);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        rumble[i] =
            0.3 * (0.6 + 0.4 * std::sin(2.0 * kPi * t / 7.0)) * std::sin(2.0 * kPi * 45.0 * t);
        const double air = Decibels(-6.0 + 6.0 * std::sin(2.0 * kPi * t / 17.0 + 1.0));
        left[i] = air * airLeft(noise.Noise(sampleRate));
        right[i] = air * airRight(noise.Noise(sampleRate));
    }
    return {Quantise(band[0], 0.5), Quantise(band[1], 0.5), Quantise(voice, 0.1),
            Quantise(rumble, 1.0),  Quantise(left, 0.3),    Quantise(right, 0.3)};
}

} // namespace

const ProgrammeKind kProgrammes[3] = {
    {"speech", 2, Speech},
    {"music", 2, Music},
    {"surround", 6, Surround},
};

Programme MakeProgramme(const ProgrammeKind& kind, int sampleRate)
{
    return {kind.name, sampleRate, kind.layoutCode, kind.make(sampleRate)};
}
