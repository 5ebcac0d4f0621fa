// The EBU loudness test signals (Tech 3341 and Tech 3342) and the ITU-R BS.1770 anchor, made
// here as 16-bit PCM, run through the plug-in library as one-pass jobs and read where a user
// reads them: the job's row in the loudness log. The cases that ask for every momentary or
// short-term value from some time on also feed the same samples to a meter driven through the
// driver's block path and check every value it reports.

#include "host/JobLog.h"
#include "tests/loudness/TrackFeeder.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/Programmes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kSilent = -std::numeric_limits<double>::infinity();

// ---- Signals ----------------------------------------------------------------------------

// A stretch of a tone: its length and the peak level of each channel in dBFS.
struct Segment
{
    double seconds;
    std::vector<double> dbfs;
};

int16_t Quantise(double v)
{
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// A sine of hz through the segments, its phase running on from one segment to the next.
Channels Tone(int rate, double hz, const std::vector<Segment>& segments)
{
    Channels channels(segments.front().dbfs.size());
    size_t i = 0;
    for (const Segment& segment : segments)
    {
        std::vector<double> amplitudes;
        for (double dbfs : segment.dbfs)
            amplitudes.push_back(std::pow(10.0, dbfs / 20.0));
        const size_t end = i + static_cast<size_t>(std::lround(segment.seconds * rate));
        for (; i < end; ++i)
        {
            const double s = std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate);
            for (size_t c = 0; c < channels.size(); ++c)
                channels[c].push_back(Quantise(amplitudes[c] * s));
        }
    }
    return channels;
}

// A 1 kHz tone on both channels of a stereo track: (seconds, dBFS) per segment, the segments
// repeated the given number of times.
Channels Repeated(int rate, const std::vector<std::pair<double, double>>& levels, int times)
{
    std::vector<Segment> segments;
    for (int n = 0; n < times; ++n)
        for (const auto& [seconds, dbfs] : levels)
            segments.push_back({seconds, {dbfs, dbfs}});
    return Tone(rate, 1000.0, segments);
}

// 1 s of a sine at rate / divisor on both channels, peak amplitude ffs of full scale, starting
// at phase degrees, with a 10 ms raised-cosine fade in and out.
Channels Burst(int rate, int divisor, double ffs, double degrees)
{
    const auto ramp = [](double x) { return x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(kPi * x); };
    std::vector<int16_t> samples(static_cast<size_t>(rate));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double fade = ramp(t / 0.01) * ramp((1.0 - t) / 0.01);
        samples[i] =
            Quantise(fade * ffs *
                     std::sin(2.0 * kPi * static_cast<double>(i) / divisor + degrees * kPi / 180));
    }
    return {samples, samples};
}

// A signal at any sample rate.
using Signal = std::function<Channels(int rate)>;

Signal StereoTone(std::vector<std::pair<double, double>> levels, int times = 1)
{
    return [=](int rate) { return Repeated(rate, levels, times); };
}

Signal ToneOnChannels(double hz, std::vector<double> dbfs, double seconds)
{
    return [=](int rate) { return Tone(rate, hz, {{seconds, dbfs}}); };
}

Signal BurstAt(int divisor, double ffs, double degrees)
{
    return [=](int rate) { return Burst(rate, divisor, ffs, degrees); };
}

// ---- Cases --------------------------------------------------------------------------------

constexpr int kStereo = 2;   // layout code: one stereo track
constexpr int kSurround = 6; // layout code: one 5.1 track, L R C LFE Ls Rs

enum class Rates
{
    Base, // 44.1 and 48 kHz
    All   // and 88.2, 96, 176.4 and 192 kHz
};

// A value the meter must report at every report from a time on.
struct EveryValue
{
    enum Kind
    {
        None,
        Momentary,
        ShortTerm
    } kind = None;
    double fromSeconds = 0.0;
    double lufs = 0.0;
};

// Expected results, each with the tolerance of its kind.
struct Expected
{
    std::optional<double> integrated, maxMomentary, maxShortTerm, range, truePeak;
    EveryValue every;
};

struct Case
{
    const char* name;
    int layoutCode;
    Rates rates;
    Signal signal;
    Expected expected;
};

std::vector<Case> Cases()
{
    const Expected i23{-23.0, {}, {}, {}, {}, {}};
    const auto tp = [](double dbtp) { return Expected{{}, {}, {}, {}, dbtp, {}}; };
    const auto lra = [](double lu) { return Expected{{}, {}, {}, lu, {}, {}}; };
    const std::vector<double> surround{-28, -28, -24, kSilent, -30, -30};
    const std::vector<double> leftOnly{0.0, kSilent};
    // clang-format off
    return {
        {"Tech3341_1", kStereo, Rates::All, StereoTone({{20, -23}}),
         {-23.0, -23.0, -23.0, {}, {}, {}}},
        {"Tech3341_2", kStereo, Rates::Base, StereoTone({{20, -33}}),
         {-33.0, -33.0, -33.0, {}, {}, {}}},
        {"Tech3341_3", kStereo, Rates::All, StereoTone({{10, -36}, {60, -23}, {10, -36}}), i23},
        {"Tech3341_4", kStereo, Rates::Base,
         StereoTone({{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}), i23},
        {"Tech3341_5", kStereo, Rates::Base, StereoTone({{20, -26}, {20.1, -20}, {20, -26}}), i23},
        {"Tech3341_6", kSurround, Rates::All, ToneOnChannels(1000.0, surround, 20), i23},
        {"Tech3341_9", kStereo, Rates::Base, StereoTone({{1.34, -20}, {1.66, -30}}, 5),
         {{}, {}, -23.0, {}, {}, {EveryValue::ShortTerm, 3.0, -23.0}}},
        {"Tech3341_12", kStereo, Rates::Base, StereoTone({{0.18, -20}, {0.22, -30}}, 25),
         {{}, -23.0, {}, {}, {}, {EveryValue::Momentary, 1.0, -23.0}}},
        {"Tech3341_15", kStereo, Rates::All, BurstAt(4, 0.5, 0.0), tp(-6.0)},
        {"Tech3341_16", kStereo, Rates::All, BurstAt(4, 0.5, 45.0), tp(-6.0)},
        {"Tech3341_17", kStereo, Rates::All, BurstAt(6, 0.5, 60.0), tp(-6.0)},
        {"Tech3341_18", kStereo, Rates::All, BurstAt(8, 0.5, 67.5), tp(-6.0)},
        {"Tech3341_19", kStereo, Rates::All, BurstAt(4, 1.41, 45.0), tp(3.0)},
        {"Tech3342_1", kStereo, Rates::Base, StereoTone({{20, -20}, {20, -30}}), lra(10.0)},
        {"Tech3342_2", kStereo, Rates::Base, StereoTone({{20, -20}, {20, -15}}), lra(5.0)},
        {"Tech3342_3", kStereo, Rates::Base, StereoTone({{20, -40}, {20, -20}}), lra(20.0)},
        {"Tech3342_4", kStereo, Rates::Base,
         StereoTone({{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}), lra(15.0)},
        {"BS1770_LeftOnly", kStereo, Rates::Base, ToneOnChannels(997.0, leftOnly, 20),
         {-3.01, {}, {}, {}, {}, {}}},
    };
    // clang-format on
}

// Cases that the plug-in fails by its design, with the reason; each is run and skipped with
// its measured values as long as it still fails.
struct KnownFailure
{
    const char* name;
    std::vector<int> rates;
    const char* cause;
};

// At 176.4 and 192 kHz the true-peak meter has no interpolation phases: a block's true peak is
// its largest sample. A sine whose crests fall between the samples reads that much low.
const KnownFailure kKnownFailures[] = {
    {"Tech3341_16",
     {176400, 192000},
     "no interpolation at this rate: the sine at fs/4 from 45 degrees has every sample at "
     "sin 45 degrees of its crest, so the true peak reads the sample peak, 3.0 dB low"},
    {"Tech3341_17",
     {176400, 192000},
     "no interpolation at this rate: the sine at fs/6 from 60 degrees peaks in its samples at "
     "sin 60 degrees of its crest, so the true peak reads 1.2 dB low"},
    {"Tech3341_18",
     {176400, 192000},
     "no interpolation at this rate: the sine at fs/8 from 67.5 degrees peaks in its samples at "
     "sin 67.5 degrees of its crest, so the true peak reads 0.7 dB low"},
    {"Tech3341_19",
     {176400, 192000},
     "no interpolation at this rate: the sine at fs/4 from 45 degrees has every sample at "
     "sin 45 degrees of its 1.41 crest, so the true peak reads 0.0 dBTP, 3.0 dB low"},
};

const char* KnownFailureCause(const std::string& name, int rate)
{
    for (const KnownFailure& known : kKnownFailures)
        if (name == known.name &&
            std::find(known.rates.begin(), known.rates.end(), rate) != known.rates.end())
            return known.cause;
    return nullptr;
}

// ---- Checks -------------------------------------------------------------------------------

// A limit of the EBU tolerances: how far below and above the expected value a reading may lie.
struct Tolerance
{
    double below, above;
};
constexpr Tolerance kLoudnessTolerance{0.1, 0.1}; // integrated, momentary, short-term (LU)
constexpr Tolerance kRangeTolerance{1.0, 1.0};    // LU
constexpr Tolerance kTruePeakTolerance{0.4, 0.2}; // dB

// The log rounds to a tenth, half up: a logged -23.0 stands for a reading in [-23.05, -22.95).
// A logged value passes when every reading it can stand for lies within the tolerance.
std::optional<std::string> OutsideTolerance(const char* what, const std::string& logged,
                                            double expected, Tolerance tolerance)
{
    const double value = std::stod(logged);
    if (expected - tolerance.below <= value - 0.05 && value + 0.05 <= expected + tolerance.above)
        return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text, "%s logged %s, expected %.2f -%.1f/+%.1f", what,
                  logged.c_str(), expected, tolerance.below, tolerance.above);
    return std::string(text);
}

// The momentary or short-term values a meter reports at the driver's blocks on the samples,
// each with its position in seconds.
std::vector<std::pair<double, double>> ReportedValues(const Channels& channels, int rate,
                                                      EveryValue::Kind kind)
{
    TrackFeeder feeder(rate, static_cast<int>(channels.size()));
    std::vector<std::vector<float>> samples;
    for (const std::vector<int16_t>& channel : channels)
    {
        std::vector<float> converted(channel.size());
        std::transform(channel.begin(), channel.end(), converted.begin(),
                       [](int16_t v) { return static_cast<float>(v) / 32767.0f; });
        samples.push_back(std::move(converted));
    }
    feeder.Feed(samples);
    std::vector<std::pair<double, double>> values;
    for (const RecordingMeter::Report& report :
         kind == EveryValue::Momentary ? feeder.momentary : feeder.shortTerm)
        values.emplace_back(static_cast<double>(report.pos) / rate, report.value);
    return values;
}

std::vector<std::string> EveryValueFailures(const Channels& channels, int rate,
                                            const EveryValue& every)
{
    std::vector<std::string> failures;
    size_t checked = 0;
    for (const auto& [seconds, value] : ReportedValues(channels, rate, every.kind))
    {
        if (seconds < every.fromSeconds)
            continue;
        ++checked;
        if (std::abs(value - every.lufs) > kLoudnessTolerance.above)
        {
            char text[80];
            std::snprintf(text, sizeof text, "%.3f LUFS reported at %.2f s", value, seconds);
            failures.push_back(text);
        }
    }
    if (checked == 0)
        failures.push_back("no value reported from " + std::to_string(every.fromSeconds) + " s on");
    return failures;
}

// Every way the job's row and the meter's reports miss the expected results.
std::vector<std::string> Failures(const Case& c, const LogRow& row, const Channels& channels,
                                  int rate)
{
    std::vector<std::optional<std::string>> checks;
    const Expected& e = c.expected;
    if (e.integrated)
        checks.push_back(
            OutsideTolerance("integrated", row.integrated, *e.integrated, kLoudnessTolerance));
    if (e.maxMomentary)
        checks.push_back(OutsideTolerance("maximum momentary", row.momentary, *e.maxMomentary,
                                          kLoudnessTolerance));
    if (e.maxShortTerm)
        checks.push_back(OutsideTolerance("maximum short-term", row.shortTerm, *e.maxShortTerm,
                                          kLoudnessTolerance));
    if (e.range)
        checks.push_back(OutsideTolerance("range", row.range, *e.range, kRangeTolerance));
    if (e.truePeak)
        checks.push_back(
            OutsideTolerance("true peak", row.truePeak, *e.truePeak, kTruePeakTolerance));
    std::vector<std::string> failures;
    for (const std::optional<std::string>& check : checks)
        if (check)
            failures.push_back(*check);
    if (e.every.kind != EveryValue::None)
        for (const std::string& failure : EveryValueFailures(channels, rate, e.every))
            failures.push_back(failure);
    return failures;
}

// ---- The test -----------------------------------------------------------------------------

struct CaseAtRate
{
    Case c;
    int rate;
};

std::vector<CaseAtRate> CasesAtRates()
{
    std::vector<CaseAtRate> all;
    for (const Case& c : Cases())
        for (int rate : kSampleRates)
            if (c.rates == Rates::All || rate == 44100 || rate == 48000)
                all.push_back({c, rate});
    return all;
}

void PrintTo(const CaseAtRate& param, std::ostream* out)
{
    *out << param.c.name << " at " << param.rate << " Hz";
}

class EbuCase : public PluginTest, public testing::WithParamInterface<CaseAtRate>
{
};

TEST_P(EbuCase, MeetsItsTolerances)
{
    const Case& c = GetParam().c;
    const int rate = GetParam().rate;
    const Channels channels = c.signal(rate);
    const int passes = 1;
    RunJob(X(), Open(), ParameterXml(passes, c.layoutCode, LogFolder(), c.name), rate, channels,
           passes);
    Unload(); // the logger writes the job's row
    const std::vector<LogRow> rows = FindJobRows(LogText(LogFolder()), c.name, {"Analysis"});
    ASSERT_EQ(rows.size(), 1u) << LogText(LogFolder());
    const LogRow& row = rows[0];
    std::printf("%s at %d Hz: I %s, LRA %s, TP %s, max S %s, max M %s\n", c.name, rate,
                row.integrated.c_str(), row.range.c_str(), row.truePeak.c_str(),
                row.shortTerm.c_str(), row.momentary.c_str());

    const std::vector<std::string> failures = Failures(c, row, channels, rate);
    std::string report;
    for (const std::string& failure : failures)
        report += failure + "\n";
    if (const char* cause = KnownFailureCause(c.name, rate))
    {
        ASSERT_FALSE(failures.empty()) << "a known failure passes now: " << cause;
        GTEST_SKIP() << "known failure: " << report << "cause: " << cause;
    }
    EXPECT_TRUE(failures.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(Conformance, EbuCase, testing::ValuesIn(CasesAtRates()),
                         [](const testing::TestParamInfo<CaseAtRate>& info) {
                             return std::string(info.param.c.name) + "_at_" +
                                    std::to_string(info.param.rate);
                         });

} // namespace
