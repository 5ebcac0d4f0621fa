/*
 * Runs the commands that load the plug-in: printing its parameter scheme, or an analyse or
 * normalise job. For a job, RunAudioCommand copies a piped input into a file, checks its rate and
 * channel count, and for a normalisation settles the output before the plug-in loads. It then
 * builds the parameter document from the plug-in's scheme and the command line, takes the job's
 * lock and log, runs the job, unloads the library, commits the output, and reads the log rows for
 * the printed table. The order matters: rows are read only after the unload, and the lock is held
 * until they are read. CheckStandardOutput turns an unwritable standard output into a HostError
 * whose status says whether the output was already written.
 */
#include "host/Commands.h"

#include "host/AudioFiles.h"
#include "host/ChannelMask.h"
#include "host/HostError.h"
#include "host/HostRecords.h"
#include "host/InputReport.h"
#include "host/InputSpool.h"
#include "host/Job.h"
#include "host/JobLock.h"
#include "host/JobLog.h"
#include "host/JobParameters.h"
#include "host/OutputContainer.h"
#include "host/OutputTarget.h"
#include "host/PluginLibrary.h"
#include "host/Progress.h"
#include "host/ResultTable.h"
#include "host/TargetCheck.h"
#include "host/TrackLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

namespace
{

// Matched exactly by CheckSupported, so a 22050 Hz or 32000 Hz input is refused before any plug-in
// is loaded.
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

// The buffer belongs to the plug-in. The OwnedRecord hands it back through its own release
// function once BufferText has copied its text into the returned string.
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
    // pluginName is a fixed array that need not end in a NUL. strnlen stops at the array's size,
    // so a name that fills the array is taken whole without reading past it.
    return std::string(info.pluginName, strnlen(info.pluginName, sizeof info.pluginName));
}

// Where the output goes and in which container, settled before the plug-in runs.
struct OutputPlan
{
    OutputTarget target;
    int container = 0;
};

// Called for a normalisation only, before the plug-in loads, so an input that cannot be read
// twice, or an output that cannot be placed, fails before any work is done.
OutputPlan PlanOutput(const CommandLine& line, const AudioReader& input)
{
    if (!input.CanReadAgain())
        throw HostError(line.input + " can be read only once (a device that does not seek); "
                                     "normalise reads its input twice, to measure it and then to "
                                     "process it, so it needs a file or a pipe (analyse reads it "
                                     "once)");
    return {ChooseOutputTarget(line.output, line.input),
            OutputContainer(line.output, input.Format(), input.SampleRate(), input.Channels(),
                            input.Frames())};
}

void Note(const std::string& text)
{
    std::cerr << "plenio: " << text << '\n';
}

// What the job does not do with the input, said before it runs.
void NoteBeforeTheJob(const CommandLine& line, const AudioReader& input,
                      const std::vector<Track>& tracks, const AudioWriter* output)
{
    // The if-initialisers note only when the text is not empty. The wording depends on whether an
    // output is being written.
    if (const std::string free = ChannelsOutsideTracks(tracks, input.Channels()); !free.empty())
        Note("channels " + free + " of " + line.input +
             " belong to no track: they are neither measured nor processed" +
             (output != nullptr ? " (the output carries them unchanged)" : ""));
    if (const std::string width = input.WiderSamples(); !width.empty())
        Note(line.input + " has " + width + " samples; the plug-in takes 16 bits, so the audio " +
             (output != nullptr ? "is measured and written" : "is measured") + " as 16-bit PCM");
}

// The pass names handed to the log reader to find the job's rows: one name for each pass the job
// runs.
std::vector<std::string> PassNames(int passes)
{
    return passes == 2 ? std::vector<std::string>{"Analysis", "Process"}
                       : std::vector<std::string>{"Analysis"};
}

// What of the input's metadata the output does not carry: "Not carried: out.flac cannot hold
// the cue points, the iXML chunk of in.wav."; empty when it carries everything.
std::string NotCarried(const AudioWriter* output, const CommandLine& line)
{
    // A null output (analyse) or an output that keeps everything gives the empty string. Otherwise
    // the lost items are joined with ", ", for example "the cue points, the iXML chunk".
    if (output == nullptr || output->MetadataLost().empty())
        return "";
    std::string list;
    for (const std::string& what : output->MetadataLost())
        list += (list.empty() ? "" : ", ") + what;
    return "Not carried: " + line.output + " cannot hold " + list + " of " + line.input + ".";
}

// The job's rows; when they cannot be had, the message says where the audio went, and what it
// does not carry is said apart, since no table follows.
JobRows ReadJobRows(const JobLog& log, int passes, const std::vector<Track>& tracks,
                    const CommandLine& line, const AudioWriter* output)
{
    try
    {
        return log.ReadRows(PassNames(passes), tracks);
    }
    catch (const HostError& e)
    {
        // Analyse wrote nothing, so its error goes out unchanged. After a normalisation the output
        // is already committed, so the message says so and keeps the original status.
        if (output == nullptr)
            throw;
        if (const std::string lost = NotCarried(output, line); !lost.empty())
            Note(lost);
        throw HostError(line.output + " is written, but " + e.what(), e.Status());
    }
}

// The order is: table, unmeasured tracks, missed targets (only once output was written), lost
// metadata, the paths, and last a flush check. That check names the output so that a failure there
// exits with kExitOutputWrittenCutShort.
void PrintResults(const JobRows& found, const std::vector<Track>& tracks,
                  const ParameterDocument& document, const CommandLine& line,
                  const AudioWriter* output)
{
    const bool wroteOutput = output != nullptr;
    std::cout << '\n';
    PrintResultTable(std::cout, found.rows, tracks);
    const Targets targets = TargetsOf(document);
    for (const std::string& unmeasured : UnmeasuredTracks(found.rows, tracks, targets, wroteOutput))
        std::cout << '\n' << unmeasured << '\n';
    if (wroteOutput)
        for (const std::string& missed : MissedTargets(found.rows, tracks, targets))
            std::cout << '\n' << missed << '\n';
    if (const std::string lost = NotCarried(output, line); !lost.empty())
        std::cout << '\n' << lost << '\n';
    std::cout << '\n';
    if (wroteOutput)
        std::cout << "Output: " << line.output << '\n';
    std::cout << "Log:    " << found.file.getFullPathName() << '\n';
    CheckStandardOutput(wroteOutput ? &line.output : nullptr);
}

} // namespace

void CheckStandardOutput(const std::string* written)
{
    // The flush makes buffered text reach the stream, so the state check sees a failed write, such
    // as a closed pipe. errno is read at once, before any other call can change it.
    std::cout.flush();
    if (std::cout)
        return;
    const std::string failure =
        std::string("the standard output cannot be written: ") + std::strerror(errno);
    if (written != nullptr)
        throw HostError(*written + " is written, but " + failure, kExitOutputWrittenCutShort);
    throw HostError(failure);
}

int PrintScheme(const CommandLine& line)
{
    // The instance exists only to fetch the scheme. It is destroyed before the library, since it
    // is declared after it.
    PluginLibrary library(PluginPath(line));
    const PluginInstance instance(library.Exports());
    std::cout << FetchScheme(library.Exports(), instance.Get());
    return kExitOk;
}

int RunAudioCommand(const CommandLine& line)
{
    // Declared first so that it is destroyed last. The reader may go through the spool's /proc
    // path, which reaches the file only while the spool holds its descriptor.
    const InputSpool spool(line.input);
    AudioReader input(line.input, spool.Path());
    CheckSupported(input, line.input);
    // Normalise runs two passes (measure, then process); any other command that gets here runs
    // one.
    const int passes = line.command == Command::Normalise ? 2 : 1;
    std::optional<OutputPlan> plan;
    if (passes == 2)
        plan = PlanOutput(line, input);

    PluginLibrary library(PluginPath(line));
    const PluginExports& x = library.Exports();
    // These are constructed inside the instance's block below but must outlive it, so they wait
    // empty in optionals.
    std::optional<AudioWriter> output;
    std::optional<JobLock> lock;
    std::optional<JobLog> log;
    ParameterDocument document;
    std::vector<Track> tracks;
    {
        const PluginInstance instance(x);
        const std::string name = PluginName(x, instance.Get());
        document = JobParameters(FetchScheme(x, instance.Get()), line, passes, input.Channels());
        tracks = TracksOf(document);
        // The input's channel mask is checked against the tracks only when the user chose no
        // layout; a chosen layout takes precedence.
        if (!line.layoutChosen)
            CheckChannelMask(tracks, input.Metadata().ChannelMap(), line.input);
        if (plan)
            output.emplace(plan->target, plan->container, input);
        NoteBeforeTheJob(line, input, tracks, output ? &*output : nullptr);

        const LogSettings settings = LogSettingsOf(document);
        const juce::Time start = juce::Time::getCurrentTime();
        // The lock is named after the log file for this start time and the log's entry name. It is
        // held until the rows are read, so the job's rows cannot be confused with another job's.
        lock.emplace(LogFileFor(settings, start).getFullPathName().toStdString(),
                     settings.entryName);
        log.emplace(settings, start);
        std::cout << name << ": " << line.input << " (" << input.SampleRate() << " Hz, "
                  << input.Channels() << (input.Channels() == 1 ? " channel)" : " channels)")
                  << std::endl;
        // The std::endl flush lets this check catch a closed standard output before the job runs.
        // With nullptr the status is kExitFailed, since nothing is written yet.
        CheckStandardOutput(nullptr);
        Progress progress;
        RunJob(x, instance.Get(), document.Text(), passes, input, output ? &*output : nullptr,
               progress);
    }
    // The plug-in's logger writes its queued rows when the library unloads.
    library.Unload();
    // Committed after the unload and before the rows are read, so a failure to read the rows
    // reports the output as written.
    if (output)
        output->Commit();
    if (output && output->WrittenAsRf64())
        Note(line.output + " holds more than the 4 GiB a WAV file's sizes count, so it is RF64 "
                           "(the WAV of 64-bit sizes that libsndfile and broadcast tools read)");
    // These come after the job because the reader's counts of clipped, NaN and missing frames are
    // known only once the whole input has been read.
    for (const std::string& note : InputNotes(input, line.input, output.has_value()))
        Note(note);

    const JobRows found = ReadJobRows(*log, passes, tracks, line, output ? &*output : nullptr);
    // Released once the rows are read, before the printing, which needs only the rows already in
    // hand.
    lock.reset();
    PrintResults(found, tracks, document, line, output ? &*output : nullptr);
    return kExitOk;
}
