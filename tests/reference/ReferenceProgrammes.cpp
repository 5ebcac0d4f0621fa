/*
 * Builds the table of reference cases and the deterministic 16-bit programmes they describe. Setup
 * packs one table row into a JobSetup. Make hands each Signal to a generator that fills a frame
 * vector from tones, shaped noise or fixed patterns, with Numbers giving seeded pseudo-random
 * values so a case always yields the same samples. MakeProgramme first fills every channel with a
 * wrapping ramp, then overwrites the channels of each group's tracks with generated signals,
 * cycling through the case's signal list. ReferenceCases builds its vector once and hands out a
 * reference to it.
 */
#include "tests/reference/ReferenceProgrammes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace
{

constexpr double kPi = 3.14159265358979323846;
// The largest target the parameter reader takes: finite, yet its gain overflows to infinity.
constexpr float kLargest = std::numeric_limits<float>::max();

// A job's setup in one line of the table.
JobSetup Setup(int rate, int channels, std::array<int, 4> codes, int groups, int passes, int mode,
               float loudness, float shortTerm, float maxTruePeak, int timeCodeRate)
{
    JobSetup s;
    s.sampleRate = rate;
    s.channelCount = channels;
    s.layoutCodes = codes;
    s.groups = groups;
    s.passes = passes;
    s.normalisationMode = mode;
    s.targetLoudness = loudness;
    s.targetShortTermLoudness = shortTerm;
    s.targetMaxTruePeak = maxTruePeak;
    s.timeCodeRate = timeCodeRate;
    return s;
}

// A 32-bit linear congruential generator: the same numbers on every machine.
class Numbers
{
public:
    // The seed is scrambled by a multiplication that wraps modulo 2^32, so neighbouring seeds
    // (channel numbers 1, 2, 3…) start far apart; seed 0 gives state 1.
    explicit Numbers(uint32_t seed) : state(seed * 2654435761u + 1u) {}

    uint32_t Next()
    {
        // One generator step, wrapping modulo 2^32 as unsigned arithmetic does.
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits, so results lie in [0, 2^24).
        return state >> 8;
    }
    // Uniform in [low, high).
    double Between(double low, double high)
    {
        // Next() / 2^24 lies in [0, 1), so high itself is never returned; for example Next() =
        // 2^23 gives the midpoint of the range.
        return low + (high - low) * Next() / double(1u << 24);
    }

private:
    uint32_t state;
};

// v of [-1, 1] in 16 bits; full scale below reaches the most negative value.
int16_t Quantise(double v)
{
    // Clamping first keeps overdriven input, such as the clicks' 1.05, at full scale instead of
    // wrapping.
    const long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
    // Any value that rounds to -32767, such as -1.0, becomes -32768, so negative full scale uses
    // the whole 16-bit range.
    return static_cast<int16_t>(q == -32767 ? -32768 : q);
}

double Tone(int rate, size_t i, double hz, double dbfs, double phase)
{
    // The level converts to linear amplitude, so -30 dBFS gives about 0.0316. The phase follows
    // the absolute frame index, so the tone stays continuous across calls.
    return std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * kPi * hz * double(i) / rate + phase);
}

using Samples = std::vector<int16_t>;

Samples Clicks(int rate, size_t frames, uint32_t seed)
{
    Samples x(frames);
    // Clicks repeat every 250 ms, which is 11025 frames at 44100 Hz.
    const auto period = static_cast<size_t>(rate / 4);
    for (size_t i = 0; i < frames; ++i)
    {
        // Each click lasts rate/2000 frames (22 at 44100 Hz, 0.5 ms). The half-period offset puts
        // the first click at frame period - period/2, which is 5513 at 44100 Hz, not at frame 0.
        const bool click = (i + period / 2) % period < static_cast<size_t>(rate / 2000);
        // The amplitude of 1.05 is clamped by Quantise, so the click peaks are full scale. The
        // background tone moves 10 Hz per seed, so each channel differs.
        x[i] = Quantise(click ? 1.05 * std::sin(2.0 * kPi * 3000.0 * double(i) / rate + 0.3)
                              : Tone(rate, i, 440.0 + 10.0 * seed, -30.0, 1.0));
    }
    return x;
}

Samples InterSample(int rate, size_t frames, uint32_t seed)
{
    Samples x(frames);
    // A burst begins every 0.3 s and lasts rate/100 frames (10 ms).
    const auto every = static_cast<size_t>(rate * 3 / 10);
    for (size_t i = 0; i < frames; ++i)
    {
        const bool burst = (i + every / 3) % every < static_cast<size_t>(rate / 100);
        // The burst has a period of four samples, offset by 45 degrees, so every sample is
        // ±0.85·sin 45° ≈ ±0.60.
        x[i] = Quantise(burst ? 0.85 * std::sin(kPi / 2.0 * double(i) + kPi / 4.0)
                              : Tone(rate, i, 220.0 + 5.0 * seed, -26.0, 0.5));
    }
    return x;
}

Samples Speech(int rate, size_t frames, uint32_t seed)
{
    Numbers numbers(seed);
    Samples x(frames, 0);
    double lowPassed = 0.0;
    for (size_t start = 0; start < frames;)
    {
        // A syllable lasts 80 to 250 ms. Pauses are left as the zeros the vector was created with.
        const auto length = static_cast<size_t>(rate * numbers.Between(0.08, 0.25));
        // A slow ±10 dB drift with a 2 s period, taken at the syllable's start.
        const double drift = 10.0 * std::sin(2.0 * kPi * double(start) / (2.0 * rate));
        const double level = std::pow(10.0, (numbers.Between(-20.0, -8.0) + drift) / 20.0);
        for (size_t i = 0; i < length && start + i < frames; ++i)
        {
            // A one-pole low-pass of uniform noise. Its state carries across syllables and pauses.
            lowPassed += 0.3 * (numbers.Between(-1.0, 1.0) - lowPassed);
            // A raised cosine over the syllable, starting at 0, so each syllable fades in and out.
            const double envelope = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(length));
            x[start + i] = Quantise(2.0 * level * envelope * lowPassed);
        }
        // The next syllable starts after a pause of 30 to 300 ms. The inner loop's bound cuts the
        // last syllable at the programme's end.
        start += length + static_cast<size_t>(rate * numbers.Between(0.03, 0.3));
    }
    return x;
}

Samples Steps(int rate, size_t frames, uint32_t seed)
{
    static const double kLevels[] = {-40.0, -40.0, -16.0, -30.0, -16.0, -46.0,
                                     -46.0, -46.0, -20.0, -36.0, -24.0};
    Samples x(frames);
    // Each level holds for 0.7 s, which is 33600 frames at 48000 Hz.
    const auto step = static_cast<size_t>(0.7 * rate);
    for (size_t i = 0; i < frames; ++i)
    {
        // The table index wraps after the 11 levels. At 48000 Hz, frame 100000 is in step 2, which
        // gives -16 dBFS. The seed shifts the phase by 0.2 rad per channel.
        const double level = kLevels[i / step % std::size(kLevels)];
        x[i] = Quantise(Tone(rate, i, 997.0, level, 0.2 * seed));
    }
    return x;
}

Samples Crafted(int rate, size_t frames)
{
    Samples x(frames, 0);
    // The opening tone runs for 0.3 s at -3 dBFS (14400 frames at 48000 Hz).
    const auto tone = static_cast<size_t>(0.3 * rate);
    for (size_t i = 0; i < std::min(tone, frames); ++i)
        x[i] = Quantise(Tone(rate, i, 997.0, -3.0, 0.0));
    // The pair section spans 0.4 s after the tone, clipped to the programme's length.
    const size_t pairsEnd = std::min(frames, tone + static_cast<size_t>(0.4 * rate));
    // Each 12-frame group is ten zeros followed by the pair. A group that would cross pairsEnd is
    // left as zeros, giving 1600 groups at 48000 Hz.
    for (size_t i = tone; i + 12 <= pairsEnd; i += 12)
    {
        x[i + 10] = -112;
        x[i + 11] = 720;
    }
    // The tone resumes for another 0.3 s with its absolute-index phase. Any frames after that stay
    // silent.
    for (size_t i = pairsEnd; i < std::min(frames, pairsEnd + tone); ++i)
        x[i] = Quantise(Tone(rate, i, 997.0, -3.0, 0.0));
    return x;
}

Samples Make(Signal signal, int rate, size_t frames, uint32_t seed)
{
    switch (signal)
    {
    // Silence falls through to the zero vector returned after the switch.
    case Signal::Silence:
        break;
    case Signal::LsbNoise:
    {
        Numbers numbers(seed);
        Samples x(frames);
        for (int16_t& v : x)
            v = static_cast<int16_t>(int(numbers.Next() % 3) - 1);
        return x;
    }
    case Signal::Clicks:
        return Clicks(rate, frames, seed);
    case Signal::Pulses:
    {
        Samples x(frames, 0);
        // One pulse every 10 ms (480 frames at 48000 Hz).
        const auto every = static_cast<size_t>(rate / 100);
        // The start is offset by (seed - 1) * 7 frames modulo the spacing. MakeProgramme passes
        // channel + 1, so channel 0 starts at frame 0 and channel 1 at frame 7.
        for (size_t i = (seed - 1) * 7 % every; i < frames; i += every)
            x[i] = i / every % 2 == 0 ? 32767 : -32768;
        return x;
    }
    case Signal::InterSample:
        return InterSample(rate, frames, seed);
    case Signal::Speech:
        return Speech(rate, frames, seed);
    case Signal::Steps:
        return Steps(rate, frames, seed);
    case Signal::Crafted:
        return Crafted(rate, frames);
    }
    return Samples(frames, 0);
}

} // namespace

// The vector is a function-local static, built on the first call and shared by every later call,
// including the test instantiation.
const std::vector<ReferenceCase>& ReferenceCases()
{
    using S = Signal;
    // Used both as a target loudness and peak, and negated as the lowest ceiling.
    const float huge = kLargest;
    // clang-format off
    static const std::vector<ReferenceCase> cases = {
        // name, setup (rate, channels, codes, groups, passes, mode, loudness, short-term, max
        // true peak, time-code rate), unit frames, seconds, signals, limiting
        {"mono_44k1_clicksLimited", Setup(44100, 2, {1}, 1, 2, 0, -16, -20, -1, 25), 4799, 3.2,
         {S::Clicks}, "L"},
        {"stereo_48k_speech", Setup(48000, 3, {2}, 1, 2, 0, -23, -20, -1, 0), 4801, 3.2,
         {S::Speech}, "-"},
        {"twoStereo_48k_shortTermLowered", Setup(48000, 4, {3}, 1, 2, 1, -23, -30, -8, 30), 1000,
         6.5, {S::Steps, S::Clicks}, "-L"},
        {"mono_48k_crafted", Setup(48000, 1, {1}, 1, 2, 1, -23, -20, -12, 25), 4800, 1.2,
         {S::Crafted}, "L"},
        {"surround_88k2_interSampleLimited", Setup(88200, 8, {6}, 1, 2, 0, -5, -20, -1, 24),
         1001, 1.5, {S::InterSample}, "L"},
        {"twoStereo_96k_stepsAndLsbNoise", Setup(96000, 4, {3}, 1, 2, 0, -23, -20, -1, 25), 359,
         3.2, {S::Steps, S::LsbNoise}, "--"},
        {"stereo_96k_speechLimitedTinyUnits", Setup(96000, 2, {2}, 1, 2, 0, -10, -20, -1, 0), 7,
         0.6, {S::Speech}, "L"},
        {"surroundStereo_176k4_limited", Setup(176400, 8, {7}, 1, 2, 0, -12, -20, -1, 25), 4800,
         1.0, {S::Clicks, S::Silence}, "L-"},
        {"stereoSurround_192k_limited", Setup(192000, 10, {8}, 1, 2, 0, -8, -20, -1, 30), 2999,
         0.8, {S::InterSample, S::Speech}, "LL"},
        {"mono_192k_onePass", Setup(192000, 3, {1}, 1, 1, 0, -23, -20, -1, 0), 4800, 0.5,
         {S::InterSample}, ""},
        {"fourGroups_44k1_onePass", Setup(44100, 34, {1, 7, 5, 8}, 4, 1, 0, -23, -20, -1, 25),
         11, 0.6, {S::Clicks, S::Speech, S::LsbNoise, S::Silence, S::Steps}, ""},
        // Targets that the parameter document does not bound beyond being finite. The largest
        // gives an infinite gain, which makes every sample infinite and every 0 NaN, so that a
        // block's first oversampled value, or a frame's first peak, may be NaN among infinite
        // ones: where the block begins with a
        // sample (infinite first value), after silence (NaN first), at a rate without phases,
        // with NaN in the same block as an infinite value (pulses), and limited, where no
        // window of the pulses' frames is free of NaN.
        {"mono_48k_infiniteGain", Setup(48000, 1, {1}, 1, 2, 0, huge, -20, huge, 25), 4800, 0.5,
         {S::Clicks}, "-"},
        {"mono_48k_infiniteGainAfterSilence", Setup(48000, 1, {1}, 1, 2, 0, huge, -20, huge, 25),
         4800, 0.5, {S::Speech}, "-"},
        {"mono_192k_infiniteGain", Setup(192000, 1, {1}, 1, 2, 0, huge, -20, huge, 25), 4800, 0.5,
         {S::Speech}, "-"},
        {"mono_48k_infiniteGainPulses", Setup(48000, 1, {1}, 1, 2, 0, huge, -20, huge, 25), 4800,
         0.5, {S::Pulses}, "-"},
        {"twoStereo_48k_infiniteGainLimited", Setup(48000, 4, {3}, 1, 2, 0, huge, -20, -1, 25),
         4800, 0.5, {S::Clicks, S::Pulses}, "LL"},
        // The lowest ceiling the parameter reader takes.
        {"stereo_44k1_lowestCeiling", Setup(44100, 2, {2}, 1, 2, 0, -23, -20, -huge, 25), 4800,
         0.5, {S::Speech}, "L"},
    };
    // clang-format on
    return cases;
}

Channels MakeProgramme(const ReferenceCase& reference)
{
    const JobSetup& setup = reference.setup;
    // The frame count truncates: 44100 Hz × 3.2 s gives 141120 frames.
    const auto frames = static_cast<size_t>(setup.sampleRate * reference.seconds);
    Channels channels(static_cast<size_t>(setup.channelCount));
    for (size_t c = 0; c < channels.size(); ++c)
    {
        channels[c].resize(frames);
        // Since 7 is odd, any 65536 consecutive frames of a channel take every 16-bit value once.
        // The c * 4099 term offsets each channel.
        for (size_t i = 0; i < frames; ++i)
            channels[c][i] = static_cast<int16_t>(static_cast<uint16_t>(i * 7 + c * 4099));
    }
    // The track counter runs across all groups, so the signal list keeps cycling from one group
    // into the next.
    size_t track = 0;
    for (int g = 0; g < setup.groups; ++g)
    {
        // Each group starts at channel 8·g. In the four-group case of 34 channels, group 3 starts
        // at channel 24. Channels a group's layout does not reach keep the ramp.
        auto c = static_cast<size_t>(8 * g);
        // Each entry n is how many consecutive channels the track takes.
        for (const int n : TracksOfLayout(setup.layoutCodes[static_cast<size_t>(g)]))
        {
            const Signal signal = reference.signals[track++ % reference.signals.size()];
            for (int p = 0; p < n; ++p, ++c)
                channels[c] = Make(signal, setup.sampleRate, frames, static_cast<uint32_t>(c + 1));
        }
    }
    return channels;
}
