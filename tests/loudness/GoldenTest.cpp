#include "loudness/GateList.h"
#include "loudness/SignalMath.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"
#include "tests/loudness/TrackFeeder.h"
#include "tests/loudness/TruePeakFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

// Every value the loudness core produces for a fixed set of programmes at every rate, hashed
// and held against hashes recorded from a build whose results are the reference. The results
// are an exact contract: one changed bit of a reported loudness, a position, an oversampled
// value, a block's true peak or a limited sample fails here. A deliberate change of results
// must record the hashes anew; a change made for speed must never need to.

namespace
{

using truepeak_fixture::AsPcm16;
using truepeak_fixture::kRates;
using truepeak_fixture::Rate;

using Channels = std::vector<std::vector<float>>;

// FNV-1a, 64 bits, over the raw bits of every value in order, taken a 32-bit word at a time.
class Fnv1a
{
public:
    void Add(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        AddWord(bits);
    }
    void Add(int v) { AddWord(static_cast<std::uint32_t>(v)); }

    std::uint64_t Value() const { return hash; }

private:
    void AddWord(std::uint32_t word)
    {
        hash ^= word;
        hash *= 1099511628211u;
    }

    std::uint64_t hash = 14695981039346656037u;
};

const double kPi = std::acos(-1.0);

double Amplitude(double dB)
{
    return std::pow(10.0, dB / 20.0);
}

double Sine(double hz, double t, double phase = 0.0)
{
    return std::sin(2.0 * kPi * hz * t + phase);
}

// Deterministic white noise in [-1, 1).
double Noise(int channel, int frame)
{
    std::uint32_t h = static_cast<std::uint32_t>(frame) * 2654435761u +
                      static_cast<std::uint32_t>(channel + 1) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    h ^= h >> 16;
    return double(h >> 8) / double(1 << 23) - 1.0;
}

// 0 at whole periods, 1 half-way.
double Triangle(double t, double period)
{
    const double phase = t / period - std::floor(t / period);
    return 1.0 - std::fabs(1.0 - 2.0 * phase);
}

// Sample `frame` of `channel` at `rate`, before 16-bit quantisation.
using Generator = double (*)(int channel, int frame, int rate);

// Bursts of noise at levels from -6 to -75 dBFS, with pauses of digital silence or of noise
// far below the absolute gate.
double NoiseBursts(int channel, int frame, int rate)
{
    static const double kLevels[] = {-6.0, -18.0, -30.0, -45.0, -60.0, -75.0, -12.0, -36.0};
    const double t = double(frame) / rate;
    const int burst = static_cast<int>(t / 2.0);
    if (t - 2.0 * burst < 1.4)
        return Amplitude(kLevels[burst % 8]) * Noise(channel, frame);
    return burst % 2 == 0 ? 0.0 : Amplitude(-95.0) * Noise(channel, frame);
}

// Tones whose level sweeps between -50 and -3 dBFS, with a tremolo.
double TonesWithEnvelope(int channel, int frame, int rate)
{
    const double t = double(frame) / rate;
    const double shift = 3.0 * channel;
    const double envelopeDb = -50.0 + 47.0 * Triangle(t + shift, 12.0);
    const double tremolo = 0.75 + 0.25 * Sine(3.3, t);
    const double hz = channel == 0 ? 997.0 : 3150.0;
    return Amplitude(envelopeDb) * tremolo * Sine(hz, t, 0.3 * channel);
}

// A 5.1 programme: music on L and R, speech-like bursts on C, a low tone on LFE, ambience on the
// surrounds; three seconds of digital silence and a stretch below the absolute gate.
double Programme51(int channel, int frame, int rate)
{
    const double t = double(frame) / rate;
    if (t >= 5.0 && t < 7.5)
        return 0.0;
    if (t >= 9.0 && t < 10.0)
        return Amplitude(-80.0) * Noise(channel, frame);
    switch (channel)
    {
    case 0:
    case 1:
    {
        const double base = channel == 0 ? 220.0 : 246.9;
        const double swell = 0.6 + 0.4 * Sine(0.5, t, channel);
        return swell *
               (0.2 * Sine(base, t) + 0.1 * Sine(3.0 * base, t) + 0.05 * Sine(8.5 * base, t));
    }
    case 2:
    {
        const double syllable = std::fmax(0.0, Sine(4.0, t));
        const double phrase = Triangle(t, 5.0) > 0.2 ? 1.0 : 0.0;
        return 0.4 * phrase * syllable * syllable * Noise(channel, frame);
    }
    case 3:
        return 0.5 * Sine(50.0, t);
    default:
        return Amplitude(-26.0) * Noise(channel, frame);
    }
}

// Long stretches of digital silence around short sounds, one shorter than a momentary window.
double SilenceStretches(int channel, int frame, int rate)
{
    const double t = double(frame) / rate;
    if (t >= 3.0 && t < 5.0)
        return Amplitude(-20.0) * Sine(1000.0, t, channel);
    if (t >= 8.0 && t < 10.0)
        return Amplitude(-40.0) * Noise(channel, frame);
    if (t >= 12.0 && t < 12.3)
        return Amplitude(-10.0) * Noise(channel, frame);
    return 0.0;
}

// Clicks of several shapes over a quiet bed, a quarter-rate tone whose samples miss its peaks,
// and a full-scale square wave; the right channel mirrors the left, inverted and 3 frames late.
double Transients(int channel, int frame, int rate)
{
    const int f = channel == 0 ? frame : frame - 3;
    const double sign = channel == 0 ? 1.0 : -1.0;
    const double t = double(f) / rate;
    if (t >= 8.0 && t < 8.5)
        return sign * Sine(rate / 4.0, t, kPi / 4.0);
    if (t >= 10.0 && t < 11.0)
        return sign * (Sine(1000.0, t) >= 0.0 ? 1.0 : -1.0);
    const int period = rate * 97 / 1000;
    const int click = f / period;
    const int offset = f - click * period;
    const double bed = Amplitude(-50.0) * Noise(channel, frame);
    if (f < 0 || offset >= 5)
        return bed;
    switch (click % 4)
    {
    case 0:
        return offset == 0 ? sign * 0.99 : bed;
    case 1:
        return offset < 2 ? sign * (offset == 0 ? 1.0 : -1.0) : bed;
    case 2:
        return offset < 2 ? sign * 0.9 : bed;
    default:
        return sign;
    }
}

struct Programme
{
    const char* name;
    Generator generator;
    int channelCount;
    int seconds;
};

const Programme kProgrammes[] = {
    {"NoiseBurstsMono", &NoiseBursts, 1, 16},
    {"TonesWithEnvelopeStereo", &TonesWithEnvelope, 2, 16},
    {"Programme51", &Programme51, 6, 12},
    {"SilenceStretchesStereo", &SilenceStretches, 2, 14},
    {"TransientsStereo", &Transients, 2, 14},
};

// The programme's channels as they arrive from 16-bit PCM, scaled by gain (taken in double
// precision and rounded to single, as the driver applies a track's gain).
Channels Render(const Programme& programme, int sampleRate, double gain = 1.0)
{
    const int frames = programme.seconds * sampleRate;
    Channels channels(static_cast<std::size_t>(programme.channelCount),
                      std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < programme.channelCount; ++c)
        for (int i = 0; i < frames; ++i)
            channels[c][i] =
                static_cast<float>(double(AsPcm16(programme.generator(c, i, sampleRate))) * gain);
    return channels;
}

void AddReports(Fnv1a& hash, const std::vector<RecordingMeter::Report>& reports)
{
    hash.Add(static_cast<int>(reports.size()));
    for (const RecordingMeter::Report& report : reports)
    {
        hash.Add(report.value);
        hash.Add(report.pos);
        hash.Add(report.trackIndex);
    }
}

// Every report of a meter fed the programme as an analysis pass, then, after the end-of-pass
// steps of a two-pass job (gating off, cleared, on again), the first half of it once more.
std::uint64_t MeterHash(const Channels& channels, int sampleRate)
{
    TrackFeeder feeder(sampleRate, static_cast<int>(channels.size()), 3);
    feeder.Feed(channels);
    feeder.meter.SetMode(0);
    feeder.meter.ClearGating();
    feeder.meter.SetMode(1);
    Channels firstHalf;
    for (const std::vector<float>& channel : channels)
        firstHalf.emplace_back(channel.begin(), channel.begin() + channel.size() / 2);
    feeder.Feed(firstHalf);

    Fnv1a hash;
    AddReports(hash, feeder.momentary);
    AddReports(hash, feeder.shortTerm);
    AddReports(hash, feeder.integrated);
    AddReports(hash, feeder.loudnessRange);
    return hash.Value();
}

// Every oversampled value of every full block of every channel, and each block's true peak.
std::uint64_t TruePeakHash(const Channels& channels, Rate rate)
{
    TruePeakMeter meter;
    meter.Init(rate.sampleRate, static_cast<int>(channels.size()));
    const int n = rate.blockSize * meter.GetOversampling();
    std::vector<float> up(static_cast<std::size_t>(n));
    const auto block = static_cast<std::size_t>(rate.blockSize);
    Fnv1a hash;
    for (std::size_t start = 0; start + block <= channels[0].size(); start += block)
        for (std::size_t c = 0; c < channels.size(); ++c)
        {
            SignalMath::Upsample(channels[c].data() + start, rate.blockSize, meter.GetPhaseTable(),
                                 meter.GetPhaseCount(), up.data(),
                                 meter.GetTaps(static_cast<int>(c)));
            for (float v : up)
                hash.Add(v);
            SignalMath::AbsInPlace(up.data(), n);
            hash.Add(SignalMath::MaxValue(up.data(), n));
        }
    return hash.Value();
}

// Every output sample and frame gain of a stereo limiter set up as for a processing pass
// (initialised twice, threshold -1.2 dB), over channels already raised by the track's gain.
std::uint64_t LimiterHash(const Channels& channels, int sampleRate)
{
    TruePeakMeter meter;
    meter.Init(sampleRate, 2);
    TruePeakLimiter limiter;
    limiter.Init(2, sampleRate);
    limiter.Init(2, sampleRate);
    limiter.SetThreshold(-1.2f);
    Fnv1a hash;
    float peaks[2];
    for (std::size_t i = 0; i < channels[0].size(); ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            limiter.PushPeakHistory(channels[c][i], c);
            limiter.PushDelay(channels[c][i], c);
            peaks[c] = limiter.TruePeak(c, meter.GetPhaseCount(), meter.GetPhaseTable());
        }
        SignalMath::AbsInPlace(peaks, 2);
        const float gain = limiter.FrameGain(SignalMath::MaxValue(peaks, 2));
        hash.Add(gain);
        for (int c = 0; c < 2; ++c)
            hash.Add(static_cast<float>(double(limiter.Delayed(c)) * gain));
    }
    return hash.Value();
}

// A long sequence of levels for the gating alone: a random walk over -85 to 0 LUFS with jumps,
// runs of equal values, values of exactly -70, minus infinity and NaN, and a clear of the counted
// values two thirds of the way.
std::vector<float> GatingLevels(int count)
{
    std::vector<float> levels;
    double level = -23.0;
    for (int i = 0; i < count; ++i)
    {
        const double step = Noise(7, i);
        level += 1.5 * step;
        if (Noise(8, i) > 0.97)
            level = -80.0 + 75.0 * (Noise(9, i) + 1.0) / 2.0;
        level = std::fmin(0.0, std::fmax(-85.0, level));
        float v = static_cast<float>(level);
        if (i % 97 == 0)
            v = -70.0f;
        else if (i % 89 == 0)
            v = -std::numeric_limits<float>::infinity();
        else if (i % 83 == 0)
            v = std::numeric_limits<float>::quiet_NaN();
        else if (i % 500 < 40)
            v = -31.5f; // a run of one level
        levels.push_back(v);
    }
    return levels;
}

std::uint64_t GatingHash(bool (GateList::*add)(const BlockValue&), int count)
{
    const std::vector<float> levels = GatingLevels(count);
    GateList gate;
    Fnv1a hash;
    for (int i = 0; i < count; ++i)
    {
        if (i == count * 2 / 3)
            gate.ClearBlocks();
        const bool reported = (gate.*add)(BlockValue{levels[i], i});
        hash.Add(reported ? 1 : 0);
        if (reported)
            hash.Add(gate.Result());
    }
    return hash.Value();
}

struct Expected
{
    const char* key;
    std::uint64_t hash;
};

// Recorded from the reference build; see the comment at the top.
const Expected kExpected[] = {
    {"gating/integrated", 0xd9bd7f82e3bc6591u},
    {"gating/range", 0x452cf4bb8d17ef96u},
    {"limiter/SilenceStretchesStereo/176400", 0x1a1dc29fb69fad2du},
    {"limiter/SilenceStretchesStereo/192000", 0x102e41def226dc21u},
    {"limiter/SilenceStretchesStereo/44100", 0xf324a21a8c185c7au},
    {"limiter/SilenceStretchesStereo/48000", 0x840fb6b1fa6e82e7u},
    {"limiter/SilenceStretchesStereo/88200", 0xd6aa97c1442dbd78u},
    {"limiter/SilenceStretchesStereo/96000", 0x02d4df5b69fd1b41u},
    {"limiter/TonesWithEnvelopeStereo/176400", 0x877d9681e88658f1u},
    {"limiter/TonesWithEnvelopeStereo/192000", 0x3317b6f8aee38d68u},
    {"limiter/TonesWithEnvelopeStereo/44100", 0x98ea297db556afe5u},
    {"limiter/TonesWithEnvelopeStereo/48000", 0x40ab1a45d0046bf5u},
    {"limiter/TonesWithEnvelopeStereo/88200", 0x102f08513f335a66u},
    {"limiter/TonesWithEnvelopeStereo/96000", 0x4d8fb8b055b22305u},
    {"limiter/TransientsStereo/176400", 0x2ffaebaac8c8a4abu},
    {"limiter/TransientsStereo/192000", 0x1a080180a8c2e361u},
    {"limiter/TransientsStereo/44100", 0xcb4c5550afc151c2u},
    {"limiter/TransientsStereo/48000", 0x9a7c1947e1582d69u},
    {"limiter/TransientsStereo/88200", 0x8eb408a350b9980eu},
    {"limiter/TransientsStereo/96000", 0xe6f1a29aee0a183du},
    {"meter/NoiseBurstsMono/176400", 0x7e752fc75f776851u},
    {"meter/NoiseBurstsMono/192000", 0x6a109eb3dc29d3e7u},
    {"meter/NoiseBurstsMono/44100", 0xc2776b9263b63c26u},
    {"meter/NoiseBurstsMono/48000", 0x937bc76f98fe8504u},
    {"meter/NoiseBurstsMono/88200", 0xde0099b8d552bdc1u},
    {"meter/NoiseBurstsMono/96000", 0x933616cfc197f41bu},
    {"meter/Programme51/176400", 0x7018c987ab430640u},
    {"meter/Programme51/192000", 0x5bd643294b30409fu},
    {"meter/Programme51/44100", 0x33181cc3bce38c04u},
    {"meter/Programme51/48000", 0xec72db48cd050b2au},
    {"meter/Programme51/88200", 0x06b4796f3768492fu},
    {"meter/Programme51/96000", 0xfeeccda522be553du},
    {"meter/SilenceStretchesStereo/176400", 0x5540b2a4177491e7u},
    {"meter/SilenceStretchesStereo/192000", 0xd1de494cb891ef1cu},
    {"meter/SilenceStretchesStereo/44100", 0x55cf5921d34043a5u},
    {"meter/SilenceStretchesStereo/48000", 0xbee43488a4c97fd8u},
    {"meter/SilenceStretchesStereo/88200", 0xb3fb5700e9f2f7e1u},
    {"meter/SilenceStretchesStereo/96000", 0x51a6daee497d222cu},
    {"meter/TonesWithEnvelopeStereo/176400", 0x959416430f97479au},
    {"meter/TonesWithEnvelopeStereo/192000", 0x738344826884a221u},
    {"meter/TonesWithEnvelopeStereo/44100", 0x29e2257ceea6f303u},
    {"meter/TonesWithEnvelopeStereo/48000", 0x50df33cb3b6cc7a7u},
    {"meter/TonesWithEnvelopeStereo/88200", 0x7ce6d58499ad0c39u},
    {"meter/TonesWithEnvelopeStereo/96000", 0xc373da0cde5fca89u},
    {"meter/TransientsStereo/176400", 0x89ea414e514cb4afu},
    {"meter/TransientsStereo/192000", 0xfe021a7780de9a5bu},
    {"meter/TransientsStereo/44100", 0xb9d47c6cd1bbbce7u},
    {"meter/TransientsStereo/48000", 0x900d7983abb5d603u},
    {"meter/TransientsStereo/88200", 0x2fe282f7b35fffdau},
    {"meter/TransientsStereo/96000", 0x3d6006beaa251d6fu},
    {"truepeak/NoiseBurstsMono/176400", 0x40dad926066b023au},
    {"truepeak/NoiseBurstsMono/192000", 0x113d878294520dd3u},
    {"truepeak/NoiseBurstsMono/44100", 0x9edb236331112f99u},
    {"truepeak/NoiseBurstsMono/48000", 0x4394e476324ab8c7u},
    {"truepeak/NoiseBurstsMono/88200", 0x9a03904e567f7184u},
    {"truepeak/NoiseBurstsMono/96000", 0x0148c6b43642303eu},
    {"truepeak/Programme51/176400", 0x8033675d9a979c7au},
    {"truepeak/Programme51/192000", 0xa2b11bafe14630acu},
    {"truepeak/Programme51/44100", 0x505ae3619a051905u},
    {"truepeak/Programme51/48000", 0xc7a1b615c4b09494u},
    {"truepeak/Programme51/88200", 0x3baebedd6372e8fau},
    {"truepeak/Programme51/96000", 0xb06363df676ddfabu},
    {"truepeak/SilenceStretchesStereo/176400", 0x780ec3b5d5e2bb5fu},
    {"truepeak/SilenceStretchesStereo/192000", 0x2359f0a4870cd0afu},
    {"truepeak/SilenceStretchesStereo/44100", 0x42b55fe729c2cdcdu},
    {"truepeak/SilenceStretchesStereo/48000", 0x132ac3ce20d416d1u},
    {"truepeak/SilenceStretchesStereo/88200", 0x1a2f5b617caf99ecu},
    {"truepeak/SilenceStretchesStereo/96000", 0xf0510ba6075065d0u},
    {"truepeak/TonesWithEnvelopeStereo/176400", 0x012ec5a16fe50369u},
    {"truepeak/TonesWithEnvelopeStereo/192000", 0xdfae2ae6d72c14b9u},
    {"truepeak/TonesWithEnvelopeStereo/44100", 0xc0b107d35f39f896u},
    {"truepeak/TonesWithEnvelopeStereo/48000", 0x99a4f5c0a5a0dc51u},
    {"truepeak/TonesWithEnvelopeStereo/88200", 0x384c348c50b4084au},
    {"truepeak/TonesWithEnvelopeStereo/96000", 0xc45fd956ed393ceeu},
    {"truepeak/TransientsStereo/176400", 0x53994dae9c9b49abu},
    {"truepeak/TransientsStereo/192000", 0x817bbe27da136d93u},
    {"truepeak/TransientsStereo/44100", 0x4cf1a7f46f510e27u},
    {"truepeak/TransientsStereo/48000", 0xae67e6e945094dd4u},
    {"truepeak/TransientsStereo/88200", 0x13a14a5f9fdf7d2eu},
    {"truepeak/TransientsStereo/96000", 0x2a1c5120ffdaa561u},
};

void ExpectHash(const std::string& key, std::uint64_t actual)
{
    for (const Expected& expected : kExpected)
        if (key == expected.key)
        {
            EXPECT_EQ(actual, expected.hash)
                << key << ": actual 0x" << std::hex << actual << " (results changed)";
            return;
        }
    char line[128];
    std::snprintf(line, sizeof line, "{\"%s\", 0x%016llxu},", key.c_str(),
                  static_cast<unsigned long long>(actual));
    ADD_FAILURE() << "no recorded hash: " << line;
}

class Golden : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
protected:
    const Programme& programme() const { return kProgrammes[std::get<0>(GetParam())]; }
    Rate rate() const { return kRates[std::get<1>(GetParam())]; }
    std::string Key(const char* kind) const
    {
        return std::string(kind) + "/" + programme().name + "/" + std::to_string(rate().sampleRate);
    }
};

TEST_P(Golden, MeterAndTruePeak)
{
    const Channels channels = Render(programme(), rate().sampleRate);
    ExpectHash(Key("meter"), MeterHash(channels, rate().sampleRate));
    ExpectHash(Key("truepeak"), TruePeakHash(channels, rate()));
}

using GoldenLimiter = Golden;

TEST_P(GoldenLimiter, EveryOutputSample)
{
    const double gain = Amplitude(8.0); // pushes the loud parts well past the threshold
    const Channels channels = Render(programme(), rate().sampleRate, gain);
    ExpectHash(Key("limiter"), LimiterHash(channels, rate().sampleRate));
}

std::string GoldenName(const testing::TestParamInfo<Golden::ParamType>& info)
{
    return std::string(kProgrammes[std::get<0>(info.param)].name) + "_" +
           std::to_string(kRates[std::get<1>(info.param)].sampleRate);
}

const auto kEveryRate = testing::Range<std::size_t>(0, std::size(kRates));

INSTANTIATE_TEST_SUITE_P(EveryRate, Golden,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(kProgrammes)),
                                          kEveryRate),
                         GoldenName);

// The stereo programmes: tones, silence (frames whose peaks are all 0) and transients.
INSTANTIATE_TEST_SUITE_P(EveryRate, GoldenLimiter,
                         testing::Combine(testing::Values<std::size_t>(1, 3, 4), kEveryRate),
                         GoldenName);

TEST(GoldenGating, LongSequences)
{
    ExpectHash("gating/integrated", GatingHash(&GateList::AddForIntegrated, 5000));
    ExpectHash("gating/range", GatingHash(&GateList::AddForRange, 5000));
}

} // namespace
