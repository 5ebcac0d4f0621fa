// plenio: the reference host. Loads the Plenio plug-in and runs analysis and normalisation
// jobs on audio files from the command line; see UsageText().

#include "host/AudioFiles.h"
#include "host/CommandLine.h"
#include "host/HostError.h"
#include "host/HostRecords.h"
#include "host/Job.h"
#include "host/JobLog.h"
#include "host/JobParameters.h"
#include "host/PluginLibrary.h"
#include "host/Progress.h"
#include "host/ResultTable.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>

namespace
{

constexpr int kSupportedRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kMaxChannels = PLENIO_PCM_SLOTS;

void CheckSupported(const AudioReader& input, const std::string& path)
{
    if (std::find(std::begin(kSupportedRates), std::end(kSupportedRates), input.SampleRate()) ==
        std::end(kSupportedRates))
        throw HostError(path + ": sample rate " + std::to_string(input.SampleRate()) +
                        " Hz is not supported (44100, 48000, 88200, 96000, 176400 or 192000)");
    if (input.Channels() < 1 || input.Channels() > kMaxChannels)
        throw HostError(path + ": " + std::to_string(input.Channels()) +
                        " channels; the plug-in takes 1 to 64");
}

std::string PluginPath(const CommandLine& line)
{
    return line.pluginPath.empty() ? PluginLibrary::DefaultPath() : line.pluginPath;
}

std::string FetchScheme(const PluginExports& x, DelayAudio* instance)
{
    InfoBuffer* scheme = nullptr;
    CheckStatus(x.xGetParameterScheme(instance, &scheme), "xGetParameterScheme");
    return BufferText(*OwnedRecord<InfoBuffer>(scheme));
}

std::string PluginName(const PluginExports& x, DelayAudio* instance)
{
    InstanceInformation info;
    CheckStatus(x.xGetInstanceInformation(instance, &info), "xGetInstanceInformation");
    return std::string(info.pluginName, strnlen(info.pluginName, sizeof info.pluginName));
}

int PrintScheme(const CommandLine& line)
{
    PluginLibrary library(PluginPath(line));
    const PluginInstance instance(library.Exports());
    std::cout << FetchScheme(library.Exports(), instance.Get());
    return 0;
}

// analyse and normalise: the job, then its log rows.
int RunAudioCommand(const CommandLine& line)
{
    AudioReader input(line.input);
    CheckSupported(input, line.input);
    const int passes = line.command == Command::Normalise ? 2 : 1;

    PluginLibrary library(PluginPath(line));
    const PluginExports& x = library.Exports();
    std::optional<AudioWriter> output;
    std::optional<JobLog> log;
    {
        const PluginInstance instance(x);
        const std::string name = PluginName(x, instance.Get());
        const ParameterDocument document =
            JobParameters(FetchScheme(x, instance.Get()), line, passes, input.Channels());
        log.emplace(LogSettingsOf(document), juce::Time::getCurrentTime());
        if (passes == 2)
            output.emplace(line.output, input);

        std::cout << name << ": " << line.input << " (" << input.SampleRate() << " Hz, "
                  << input.Channels() << (input.Channels() == 1 ? " channel)" : " channels)")
                  << std::endl;
        Progress progress;
        RunJob(x, instance.Get(), document.Text(), passes, input, output ? &*output : nullptr,
               progress);
    }
    // The plug-in's logger writes its queued rows when the library unloads.
    library.Unload();
    if (output)
        output->Commit();

    const auto [file, rows] =
        log->ReadRows(passes == 2 ? std::vector<std::string>{"Analysis", "Process"}
                                  : std::vector<std::string>{"Analysis"});
    std::cout << '\n';
    PrintResultTable(std::cout, rows);
    std::cout << '\n';
    if (output)
        std::cout << "Output: " << line.output << '\n';
    std::cout << "Log:    " << file.getFullPathName() << '\n';
    return 0;
}

int Run(const CommandLine& line)
{
    switch (line.command)
    {
    case Command::Help:
        std::cout << UsageText();
        return 0;
    case Command::Scheme:
        return PrintScheme(line);
    case Command::Analyse:
    case Command::Normalise:
        return RunAudioCommand(line);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
    }
    catch (const std::exception& e)
    {
        std::cerr << "plenio: " << e.what() << '\n';
        return 1;
    }
}
