#include "tests/driver/AudioJobFixture.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Whole jobs through the driver (its objects linked in, driven as the exports drive it) whose
// every result must stay exactly as it was: each track's results at the end of each pass with
// their exact positions, the gains and limiting choices, every log record with all its fields
// unrounded, and an FNV-1a 64 hash of every returned sample. The expected lines live in
// JobResults.txt beside this file; PLENIO_GOLDEN_OUT=<file> appends the lines a run produced,
// for renewing them after a deliberate change of behaviour.
namespace
{

using audio_job::AudioJob;
using audio_job::kPi;
using audio_job::Programme;

// What a track carries; each of its channels gets its own variation.
enum class Kind
{
    Speech,  // syllable-like noise bursts with pauses of digital silence
    Music,   // three tones under a slow envelope, with bursts of inter-sample peaks
    Clicks,  // a quiet tone with full-scale clicks: limited when raised to the target
    Quiet,   // continuous low-level noise
    Loud,    // a clipped tone with inter-sample peaks above full scale
    Silence, // digital silence throughout
};

struct GoldenJob
{
    const char* name;
    int32_t rate;
    int32_t channels; // input channels; those no track covers carry a ramp of every value
    int32_t groups;
    std::array<int32_t, 4> codes;
    int32_t passes;
    int32_t mode; // normalisation: 0 programme loudness, 1 maximum short-term loudness
    float targetLoudness;
    float targetShortTerm;
    float targetMaxTruePeak;
    int32_t timeCodeRate;
    int32_t unitFrames;
    double seconds;
    std::vector<Kind> kinds; // per track, repeated when the job has more tracks
};

const std::vector<GoldenJob>& Jobs()
{
    using K = Kind;
    // clang-format off
    static const std::vector<GoldenJob> jobs = {
        // name, rate, channels, groups, codes, passes, mode, loudness, short-term, true peak,
        // time-code rate, unit frames, seconds, kinds
        {"mono_44k1_clicks", 44100, 1, 1, {1, 1, 1, 1}, 2, 0, -23, -20, -1, 25, 4800, 4.0,
         {K::Clicks}},
        {"stereo_48k_speech", 48000, 2, 1, {2, 1, 1, 1}, 2, 0, -23, -20, -1, 0, 4800, 8.0,
         {K::Speech}},
        {"twoStereo_88k2_shortTerm", 88200, 4, 1, {3, 1, 1, 1}, 2, 1, -23, -2, -1, 30, 4800, 4.0,
         {K::Loud, K::Quiet}},
        {"surround_96k_music", 96000, 6, 1, {6, 1, 1, 1}, 2, 0, -23, -20, -1, 24, 4801, 4.0,
         {K::Music}},
        {"surroundStereo_176k4_free", 176400, 10, 1, {7, 1, 1, 1}, 2, 0, -16, -20, -2, 25, 4800,
         3.5, {K::Music, K::Clicks}},
        {"fourGroups_48k", 48000, 34, 4, {5, 5, 5, 5}, 2, 0, -23, -20, -1, 25, 4800, 3.5,
         {K::Speech, K::Clicks, K::Music, K::Quiet, K::Silence, K::Loud}},
        {"stereo_192k_onePass", 192000, 3, 1, {2, 1, 1, 1}, 1, 0, -23, -20, -1, 0, 4800, 3.5,
         {K::Music}},
        {"surround_44k1_onePass", 44100, 6, 1, {6, 1, 1, 1}, 1, 0, -23, -20, -1, 25, 4800, 4.0,
         {K::Speech}},
        {"stereoSurround_48k_onePass", 48000, 8, 1, {8, 1, 1, 1}, 1, 0, -23, -20, -1, 30, 1000,
         3.5, {K::Clicks, K::Music}},
        {"mono_192k_clicks", 192000, 1, 1, {1, 1, 1, 1}, 2, 0, -23, -20, -1, 0, 4800, 3.5,
         {K::Clicks}},
        {"threeStereo_88k2_onePass", 88200, 6, 1, {4, 1, 1, 1}, 1, 0, -23, -20, -1, 25, 4800,
         3.5, {K::Speech, K::Music, K::Silence}},
        {"stereo_96k_shortTerm_oddUnits", 96000, 2, 1, {2, 1, 1, 1}, 2, 1, -23, -1.5, -1, 25, 359,
         4.0, {K::Loud}},
        {"monoAndSurroundStereo_176k4", 176400, 16, 2, {1, 7, 1, 1}, 2, 1, -23, -26, -1, 30, 4800,
         3.5, {K::Clicks, K::Speech, K::Loud}},
        {"twoStereo_44k1_shortTerm", 44100, 4, 1, {3, 1, 1, 1}, 2, 1, -23, -30, -3, 0, 4800, 4.0,
         {K::Music, K::Clicks}},
        {"stereo_48k_smallUnits", 48000, 2, 1, {2, 1, 1, 1}, 2, 0, -23, -20, -1, 25, 120, 3.5,
         {K::Clicks}},
        {"threeStereo_192k_music", 192000, 6, 1, {4, 1, 1, 1}, 2, 0, -18, -20, -1, 25, 4800, 3.5,
         {K::Music, K::Loud, K::Quiet}},
        // Limited tracks with stretches of digital silence, in units of every size.
        {"stereo_48k_speechLimited", 48000, 2, 1, {2, 1, 1, 1}, 2, 0, -14, -20, -1, 25, 4800, 8.0,
         {K::Speech}},
        {"mono_96k_speechLimited", 96000, 1, 1, {1, 1, 1, 1}, 2, 0, -12, -20, -1, 0, 1000, 6.0,
         {K::Speech}},
        {"surround_192k_speechLimited", 192000, 6, 1, {6, 1, 1, 1}, 2, 0, -8, -30, -1, 25, 4800,
         4.0, {K::Speech}},
        {"twoStereo_44k1_tinyUnits", 44100, 4, 1, {3, 1, 1, 1}, 2, 0, -14, -20, -1, 25, 11, 4.0,
         {K::Speech, K::Clicks}},
    };
    // clang-format on
    return jobs;
}

// xorshift64*: the same noise on every machine.
class Noise
{
public:
    explicit Noise(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}

    // Uniform in [-1, 1).
    double Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t bits = (state * 0x2545F4914F6CDD1Dull) >> 11;
        return double(bits) / double(1ull << 52) - 1.0;
    }

    // Uniform in [low, high).
    double Between(double low, double high) { return low + (high - low) * (Next() + 1.0) / 2.0; }

private:
    uint64_t state;
};

double FromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Syllables of low-passed noise under a raised-cosine envelope, separated by digital silence,
// their level drifting over 6 s so that the loudness range is not 0.
std::vector<double> Speech(int32_t rate, int32_t frames, uint64_t seed)
{
    Noise noise(seed);
    std::vector<double> x(static_cast<size_t>(frames), 0.0);
    double lowPassed = 0.0;
    for (int32_t start = 0; start < frames;)
    {
        const auto length = static_cast<int32_t>(rate * noise.Between(0.12, 0.3));
        const double drift = 8.0 * std::sin(2.0 * kPi * start / (6.0 * rate));
        const double level = FromDb(noise.Between(-22.0, -10.0) + drift);
        for (int32_t i = 0; i < length && start + i < frames; ++i)
        {
            lowPassed += 0.3 * (noise.Next() - lowPassed);
            const double envelope = 0.5 - 0.5 * std::cos(2.0 * kPi * i / length);
            x[static_cast<size_t>(start + i)] = 2.0 * level * envelope * lowPassed;
        }
        start += length + static_cast<int32_t>(rate * noise.Between(0.04, 0.45));
    }
    return x;
}

// A burst of a quarter-rate sine whose samples fall at 45 degrees: its true peak lies 3 dB
// above its samples.
double InterSamplePeaks(int32_t i, double amplitude)
{
    return amplitude * std::sin(kPi / 2.0 * i + kPi / 4.0);
}

std::vector<double> Music(int32_t rate, int32_t frames, uint64_t seed)
{
    Noise noise(seed);
    const double base = noise.Between(180.0, 260.0);
    std::vector<double> x(static_cast<size_t>(frames));
    const int32_t burstEvery = rate * 3 / 5;
    for (int32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        const double envelope = 0.55 + 0.45 * std::sin(2.0 * kPi * 0.4 * t + double(seed));
        double v = 0.0;
        for (const double multiple : {1.0, 1.5, 2.52})
            v += 0.12 * std::sin(2.0 * kPi * base * multiple * t);
        v *= envelope;
        if (i % burstEvery < rate / 200)
            v += InterSamplePeaks(i, 0.6 + 0.1 * envelope);
        x[static_cast<size_t>(i)] = v;
    }
    return x;
}

std::vector<double> Clicks(int32_t rate, int32_t frames, uint64_t seed)
{
    const auto tone = audio_job::Sine(rate, 440.0 + 10.0 * double(seed % 7), -30.0, 1.0);
    const auto click = audio_job::Sine(rate, 3000.0, 0.0, 0.3);
    std::vector<double> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
    {
        const bool inClick = (i + rate / 8) % (rate / 4) < rate / 2000;
        x[static_cast<size_t>(i)] = inClick ? 1.05 * click(i) : tone(i);
    }
    return x;
}

std::vector<double> Quiet(int32_t frames, uint64_t seed)
{
    Noise noise(seed);
    std::vector<double> x(static_cast<size_t>(frames));
    double lowPassed = 0.0;
    for (double& v : x)
    {
        lowPassed += 0.2 * (noise.Next() - lowPassed);
        v = FromDb(-36.0) * lowPassed;
    }
    return x;
}

std::vector<double> Loud(int32_t rate, int32_t frames, uint64_t seed)
{
    const auto tone = audio_job::Sine(rate, 997.0 + double(seed % 5), 0.0, 0.2);
    std::vector<double> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
    {
        const double clipped = std::clamp(1.3 * tone(i), -0.7, 0.7);
        const bool burst = i % (rate / 3) < rate / 100;
        x[static_cast<size_t>(i)] = burst ? InterSamplePeaks(i, 1.2) : clipped;
    }
    return x;
}

std::vector<double> Signal(Kind kind, int32_t rate, int32_t frames, uint64_t seed)
{
    switch (kind)
    {
    case Kind::Speech:
        return Speech(rate, frames, seed);
    case Kind::Music:
        return Music(rate, frames, seed);
    case Kind::Clicks:
        return Clicks(rate, frames, seed);
    case Kind::Quiet:
        return Quiet(frames, seed);
    case Kind::Loud:
        return Loud(rate, frames, seed);
    case Kind::Silence:
        break;
    }
    return std::vector<double>(static_cast<size_t>(frames), 0.0);
}

// Every track channel carries its track's kind; a channel no track covers runs through all
// 16-bit values, -32768 and 32767 included.
Programme MakeProgramme(const GoldenJob& job, const DelayAudio& audio)
{
    const auto frames = static_cast<int32_t>(job.rate * job.seconds);
    Programme p(job.channels, frames);
    for (int c = 0; c < job.channels; ++c)
    {
        int32_t position = 0;
        int32_t track = 0;
        if (!audio.LookupChannel(c, &position, &track))
        {
            for (int32_t i = 0; i < frames; ++i)
                p.At(c, i) = static_cast<int16_t>(static_cast<uint16_t>(i * 7 + c * 4099));
            continue;
        }
        const Kind kind = job.kinds[static_cast<size_t>(track) % job.kinds.size()];
        const std::vector<double> x = Signal(kind, job.rate, frames, uint64_t(c) + 1);
        // Full scale below reaches the most negative value, which only the input can hold.
        for (int32_t i = 0; i < frames; ++i)
        {
            const int16_t v = Programme::Quantise(x[static_cast<size_t>(i)]);
            p.At(c, i) = v == -32767 ? int16_t(-32768) : v;
        }
    }
    return p;
}

// %.9g writes every float so that it reads back to the same bits.
std::string TimeText(const TimeCode& t)
{
    return Text("%d:%d:%d.%d", t.hours, t.minutes, t.seconds, t.subSecond);
}

std::string ResultLine(const std::string& prefix, size_t track, const TrackResult& r)
{
    return prefix + Text(" result %zu: M %.9g@%d ST %.9g@%d I %.9g LRA %.9g TP %.9g@%d", track,
                         r.maxMomentary, r.maxMomentaryPos, r.maxShortTerm, r.maxShortTermPos,
                         r.integrated, r.loudnessRange, r.maxTruePeak, r.maxTruePeakPos);
}

std::string RecordLine(const std::string& prefix, size_t index, const LogRecord& r)
{
    return prefix +
           Text(" record %zu: %s ch %d-%d I %.9g LRA %.9g", index, r.passName.toRawUTF8(),
                r.firstChannel, r.lastChannel, r.integrated, r.loudnessRange) +
           Text(" TP %.9g@", r.maxTruePeak) + TimeText(r.maxTruePeakTime) +
           Text(" ST %.9g@", r.maxShortTerm) + TimeText(r.maxShortTermTime) +
           Text(" M %.9g@", r.maxMomentary) + TimeText(r.maxMomentaryTime);
}

uint64_t Fnv1a64(const Programme& p)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const int16_t sample : p.samples)
    {
        const auto bits = static_cast<uint16_t>(sample);
        for (const uint8_t byte : {uint8_t(bits & 0xFF), uint8_t(bits >> 8)})
        {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// One pass in units as a host delivers them; the track results are taken before the end of
// the pass, which resets them after an analysis.
Programme RunPass(AudioJob& job, int32_t pass, const Programme& input, int32_t unitFrames,
                  const std::string& prefix, std::vector<std::string>& lines)
{
    job.audio.StartPass(&pass);
    Programme output(input.channels, 0);
    for (int32_t first = 0; first < input.frames; first += unitFrames)
        if (job.Deliver(input, first, std::min(unitFrames, input.frames - first)) == 1)
            job.Fetch(output);
    const std::string passPrefix = prefix + " pass " + std::to_string(pass);
    const std::vector<TrackResult>& results = job.access.Results();
    for (size_t t = 0; t < results.size(); ++t)
        lines.push_back(ResultLine(passPrefix, t, results[t]));
    job.audio.EndPass();
    return output;
}

std::vector<std::string> RunGoldenJob(const GoldenJob& definition)
{
    AudioJob job(definition.rate, definition.channels, definition.groups, definition.codes,
                 definition.passes);
    job.access.SetTargets(definition.targetLoudness, definition.targetShortTerm,
                          definition.targetMaxTruePeak, definition.mode);
    job.access.SetTimeCodeRate(definition.timeCodeRate);
    const Programme input = MakeProgramme(definition, job.audio);

    const std::string prefix = definition.name;
    std::vector<std::string> lines;
    job.audio.StartSequence();
    Programme output = RunPass(job, 0, input, definition.unitFrames, prefix, lines);
    if (definition.passes == 2)
    {
        std::string gains = prefix + " gains:";
        for (size_t t = 0; t < job.access.TrackGains().size(); ++t)
            gains += Text(" %.9g%s", job.access.TrackGains()[t],
                          job.access.TrackNeedsLimiter()[t] ? "L" : "");
        lines.push_back(gains);
        output = RunPass(job, 1, input, definition.unitFrames, prefix, lines);
    }
    job.audio.EndSequence();

    for (size_t r = 0; r < job.records.size(); ++r)
        lines.push_back(RecordLine(prefix, r, job.records[r]));
    lines.push_back(prefix +
                    Text(" output %d frames fnv1a %016" PRIx64, output.frames, Fnv1a64(output)));
    return lines;
}

// The committed lines of one job, in order.
std::vector<std::string> ExpectedLines(const std::string& name)
{
    std::ifstream file(PLENIO_GOLDEN_JOBS);
    EXPECT_TRUE(file.good()) << "cannot read " << PLENIO_GOLDEN_JOBS;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            lines.push_back(line);
    return lines;
}

void AppendToRenewal(const std::vector<std::string>& lines)
{
    const char* path = std::getenv("PLENIO_GOLDEN_OUT");
    if (path == nullptr)
        return;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::ofstream(path, std::ios::app) << text;
}

class GoldenJobTest : public testing::TestWithParam<size_t>
{
};

TEST_P(GoldenJobTest, EveryResultAndSampleAsCommitted)
{
    const GoldenJob& definition = Jobs()[GetParam()];
    const std::vector<std::string> actual = RunGoldenJob(definition);
    AppendToRenewal(actual);
    const std::vector<std::string> expected = ExpectedLines(definition.name);
    ASSERT_EQ(actual.size(), expected.size()) << "lines of job " << definition.name;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]);
}

INSTANTIATE_TEST_SUITE_P(Jobs, GoldenJobTest, testing::Range(size_t(0), Jobs().size()),
                         [](const testing::TestParamInfo<size_t>& info)
                         { return std::string(Jobs()[info.param].name); });

} // namespace
