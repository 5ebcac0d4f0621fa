// bench_jobs: whole jobs through the built plug-in, loaded with dlopen as a host loads it,
// against libebur128 measuring the same samples. For each layout (stereo, 5.1, 16 stereo
// tracks on 32 channels) it times libebur128's analysis, the plug-in's analysis-only job and
// its two-pass normalising job on a synthetic programme at 48 kHz, and measures the peak
// resident memory of one instance running the two-pass job.
//
//     bench_jobs [--minutes N] [--layout NAME] [--plugin PATH]
//
// --minutes sets the programme's length (10 by default), --layout runs one layout alone.
//
// The plug-in logs below a temporary folder, which HOME points into as well.

#include "bench/BenchLayout.h"
#include "bench/PeakMemory.h"
#include "bench/ReferenceMeter.h"
#include "bench/SyntheticProgramme.h"
#include "bench/TimedJob.h"
#include "host/PluginLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kSampleRate = 48000;
constexpr int kUnitFrames = 4800;

struct Options
{
    double minutes = 10.0;
    std::string layout; // empty: every layout
    std::string plugin = PluginLibrary::DefaultPath();
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--minutes" && i + 1 < argc)
            options.minutes = std::strtod(argv[++i], nullptr);
        else if (argument == "--layout" && i + 1 < argc)
            options.layout = argv[++i];
        else if (argument == "--plugin" && i + 1 < argc)
            options.plugin = argv[++i];
        else
            throw std::invalid_argument(
                "usage: bench_jobs [--minutes N] [--layout NAME] [--plugin PATH]");
    }
    if (!(options.minutes > 0.0 && options.minutes <= 600.0))
        throw std::invalid_argument("--minutes takes a number above 0, at most 600");
    return options;
}

// A new folder under the system's temporary folder, removed with its contents at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "plenio-bench-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

std::vector<BenchLayout> Layouts(const std::string& only)
{
    std::vector<BenchLayout> layouts;
    for (BenchLayout layout : {BenchLayout::Of("stereo", 2, {2}), BenchLayout::Of("5.1", 6, {6}),
                               BenchLayout::Of("16x-stereo", 32, {5, 5, 5, 5})})
        if (only.empty() || layout.name == only)
            layouts.push_back(std::move(layout));
    if (layouts.empty())
        throw std::invalid_argument("no layout " + only + " (stereo, 5.1, 16x-stereo)");
    return layouts;
}

void PrintRow(const std::string& layout, const std::string& what, double seconds,
              double programmeSeconds, double reference)
{
    std::printf("%-12s %-30s %9.3f %11.1f", layout.c_str(), what.c_str(), seconds,
                programmeSeconds / seconds);
    if (reference > 0.0)
        std::printf(" %18.3f", seconds / reference);
    std::printf("\n");
}

int Run(const Options& options)
{
    ScratchFolder scratch;
    setenv("HOME", (scratch.path / "home").c_str(), 1);
    const std::filesystem::path logFolder = scratch.path / "logs";
    const auto frames = static_cast<int64_t>(options.minutes * 60.0 * kSampleRate);
    const double programmeSeconds = double(frames) / kSampleRate;
    const std::vector<BenchLayout> layouts = Layouts(options.layout);

    // Children first, while this process has no thread but its own.
    std::vector<PeakMemory> memory;
    for (const BenchLayout& layout : layouts)
        memory.push_back(MeasurePeakMemory(
            [&]
            {
                PluginLibrary library(options.plugin);
                SyntheticProgramme programme(kSampleRate, layout);
                TimedJob(library.Exports(), layout, kSampleRate, logFolder)
                    .Run(2, programme, frames, kUnitFrames);
            }));

    std::printf("Whole jobs: %.1f min at %d Hz in units of %d frames; one instance, one "
                "thread; seconds of processor time.\n",
                options.minutes, kSampleRate, kUnitFrames);
    std::printf("libebur128: integrated + range + true peak, momentary and short-term read "
                "after every unit.\n\n");
    std::printf("%-12s %-30s %9s %11s %18s\n", "layout", "measurement", "seconds", "x-realtime",
                "Plenio/libebur128");

    PluginLibrary library(options.plugin);
    std::vector<ReferenceMeter::Run> references;
    for (const BenchLayout& layout : layouts)
    {
        SyntheticProgramme programme(kSampleRate, layout);
        const ReferenceMeter::Run reference =
            ReferenceMeter(layout, kSampleRate).Measure(programme, frames, kUnitFrames);
        PrintRow(layout.name, "libebur128 analysis", reference.seconds, programmeSeconds, 0.0);
        TimedJob job(library.Exports(), layout, kSampleRate, logFolder);
        const double analysis = job.Run(1, programme, frames, kUnitFrames);
        PrintRow(layout.name, "Plenio analysis-only job", analysis, programmeSeconds,
                 reference.seconds);
        const double twoPass = job.Run(2, programme, frames, kUnitFrames);
        PrintRow(layout.name, "Plenio two-pass job", twoPass, programmeSeconds, reference.seconds);
        references.push_back(reference);
    }

    std::printf("\nPeak resident memory of one instance running the two-pass job (growth of "
                "its process, library loading included):\n");
    for (size_t l = 0; l < layouts.size(); ++l)
        std::printf("%-12s %8.1f MiB (process peak %.1f MiB)\n", layouts[l].name.c_str(),
                    memory[l].AddedKiB() / 1024.0, memory[l].peakKiB / 1024.0);

    std::printf("\nlibebur128's results for the first two tracks (a check on the programme):\n");
    for (size_t l = 0; l < layouts.size(); ++l)
        for (size_t t = 0; t < std::min<size_t>(2, references[l].tracks.size()); ++t)
        {
            const ReferenceMeter::TrackResult& r = references[l].tracks[t];
            std::printf("%-12s track %zu: %6.1f LUFS, %5.1f LU, %5.1f dBTP\n",
                        layouts[l].name.c_str(), t, r.integrated, r.loudnessRange, r.truePeakDb);
        }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(ParseOptions(argc, argv));
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "bench_jobs: %s\n", e.what());
        return 1;
    }
}
