// compare_meters: how Plenio's readings compare with libebur128's, and how closely Plenio
// normalises, on the synthetic programmes at every supported sample rate.
//
//   compare_meters [--plugin PATH] [--rate HZ]...
//
// First table: integrated loudness, loudness range and maximum true peak of each programme
// as Plenio reads it (its driver linked in, unrounded) and as libebur128 reads it, and the
// differences (Plenio minus libebur128). Second table: each programme normalised by Plenio.qmx
// (loaded as a host loads it) in two-pass jobs to -23 and -16 LUFS at -1 dBTP, the output
// measured by libebur128; "limited" says whether Plenio's analysis called for its limiter.
// Jobs log into a temporary folder that is removed at the end.

#include "host/PluginLibrary.h"
#include "tests/support/InProcessMeter.h"
#include "tests/support/PeerMeter.h"
#include "tests/support/PluginJob.h"
#include "tests/support/Programmes.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

constexpr double kTargets[] = {-23.0, -16.0};

struct Options
{
    std::string plugin = PluginLibrary::DefaultPath();
    std::vector<int> rates;
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--plugin" && i + 1 < argc)
            options.plugin = argv[++i];
        else if (arg == "--rate" && i + 1 < argc)
            options.rates.push_back(std::atoi(argv[++i]));
        else
            throw std::runtime_error("usage: compare_meters [--plugin PATH] [--rate HZ]...");
    }
    if (options.rates.empty())
        options.rates.assign(std::begin(kSampleRates), std::end(kSampleRates));
    return options;
}

// Runs the jobs on one loaded plug-in.
class Normaliser
{
public:
    explicit Normaliser(const std::string& pluginPath)
        : logs(temporary.Path() / "logs"), library(pluginPath)
    {
    }

    Levels Normalise(const Programme& programme, double target)
    {
        PluginInstance instance(library.Exports());
        const std::string xml =
            ParameterXml(2, programme.layoutCode, logs, "compare_meters", target);
        const Channels output = RunJob(library.Exports(), instance.Get(), xml, programme.sampleRate,
                                       programme.channels, 2);
        return PeerLevels(output, programme.sampleRate);
    }

private:
    TemporaryFolder temporary;
    std::filesystem::path logs;
    PluginLibrary library; // unloaded first: its logger writes into the temporary folder
};

// The rows of both tables for one programme.
void Compare(const Programme& p, Normaliser& normaliser, std::string& meterRows,
             std::string& normalisationRows)
{
    const Levels plenio = InProcessLevels(p);
    const Levels peer = PeerLevels(p.channels, p.sampleRate);
    char row[200];
    std::snprintf(row, sizeof row,
                  "%-9s %6d | %8.3f %8.3f %+6.3f | %6.2f %6.2f %+6.2f | %7.3f %7.3f %+6.3f\n",
                  p.name.c_str(), p.sampleRate, plenio.integrated, peer.integrated,
                  plenio.integrated - peer.integrated, plenio.range, peer.range,
                  plenio.range - peer.range, plenio.truePeak, peer.truePeak,
                  plenio.truePeak - peer.truePeak);
    meterRows += row;
    for (double target : kTargets)
    {
        const Levels out = normaliser.Normalise(p, target);
        std::snprintf(row, sizeof row, "%-9s %6d %7.1f %8s | %8.3f %+7.3f %8.3f\n", p.name.c_str(),
                      p.sampleRate, target, NeedsLimiter(plenio, target) ? "yes" : "no",
                      out.integrated, out.integrated - target, out.truePeak);
        normalisationRows += row;
    }
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        const Options options = ParseOptions(argc, argv);
        // The plug-in's logger must find no real Documents folder to fall back on.
        TemporaryFolder home;
        setenv("HOME", home.Path().c_str(), 1);
        Normaliser normaliser(options.plugin);
        std::string meterRows, normalisationRows;
        for (int rate : options.rates)
            for (const ProgrammeKind& kind : kProgrammes)
            {
                const Programme programme = MakeProgramme(kind, rate);
                std::fprintf(stderr, "%s at %d Hz\n", programme.name.c_str(), rate);
                Compare(programme, normaliser, meterRows, normalisationRows);
            }
        std::printf("%-9s %6s | %8s %8s %6s | %6s %6s %6s | %7s %7s %6s\n%s", "programme", "rate",
                    "I Plenio", "I peer", "dI", "LRA P", "LRA p", "dLRA", "TP P", "TP p", "dTP",
                    meterRows.c_str());
        std::printf("\n%-9s %6s %7s %8s | %8s %7s %8s\n%s", "programme", "rate", "target",
                    "limited", "I out", "I-tgt", "TP out", normalisationRows.c_str());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "compare_meters: %s\n", e.what());
        return 1;
    }
}
