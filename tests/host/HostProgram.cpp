/*
 * Implements the HostTest helpers that run the plenio program as a child process and inspect what
 * it leaves behind. Start builds argv and an environment whose HOME and XDG_RUNTIME_DIR point into
 * the test's folder, sends the standard streams to per-run files, and spawns the program. Wait
 * reaps the child and reads those files into an Outcome. Tone writes input audio, and JobRows
 * follows the log path the program printed to its rows. TemporaryOutputs searches the folder for
 * hidden temporary outputs, and TableLine searches the printed table.
 */
#include "tests/host/HostProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <sstream>

// The parent's environment is copied into the child's, except for the two variables the fixture
// sets itself.
extern char** environ;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The runtime folder is created owner-only, mode 0700, before any run.
HostTest::HostTest()
{
    mkdir(RuntimeFolder().c_str(), 0700);
}

Outcome HostTest::Run(std::vector<std::string> arguments, const std::string& stdinPath) const
{
    return Wait(Start(std::move(arguments), stdinPath));
}

Started HostTest::Start(std::vector<std::string> arguments, const std::string& stdinPath,
                        int standardOutput, int standardError) const
{
    // The program is looked for beside the plug-in that PLENIO_PLUGIN names, so that variable must
    // be set for any run.
    const std::filesystem::path program =
        std::filesystem::path(std::getenv("PLENIO_PLUGIN")).parent_path() / "plenio";
    arguments.insert(arguments.begin(), program.string());
    // argv points into the strings of arguments, so that vector must outlive the spawn call. The
    // list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The fixture's values come first, and inherited HOME and XDG_RUNTIME_DIR entries are dropped
    // so each name appears once. After SetHome(nullopt) the child has no HOME at all.
    std::vector<std::string> variables = {"XDG_RUNTIME_DIR=" + RuntimeFolder().string()};
    if (home)
        variables.push_back("HOME=" + *home);
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string(*variable).rfind("HOME=", 0) != 0 &&
            std::string(*variable).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            variables.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // runs counts the Start calls on this fixture, so each run gets its own files, e.g. stdout1
    // and stderr1, then stdout2.
    const int run = ++runs;
    Started started{-1, Folder() / ("stdout" + std::to_string(run)),
                    Folder() / ("stderr" + std::to_string(run))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions apply in the child before the program starts. An empty stdinPath leaves
    // standard input inherited.
    if (!stdinPath.empty())
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    // A caller's descriptor is duplicated onto 1 (and likewise onto 2). Otherwise the stream goes
    // to the run's file, truncated and owner-only. When a descriptor is given, that file is never
    // created, so Wait reads an empty string for it.
    if (standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardError, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The parent changes its own current folder around the spawn and then restores it, so the
    // child inherits the test folder as its current folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder());
    // On a spawn failure pid is -1, which Wait treats as a run that never exited.
    if (posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        started.pid = -1;
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

Outcome HostTest::Wait(const Started& started) const
{
    Outcome outcome;
    int status = 0;
    // exitCode stays -1 unless the child exited normally, and signal stays 0 unless a signal ended
    // it. The output files are read in every case.
    if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid)
    {
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
    }
    outcome.out = ReadFile(started.out);
    outcome.err = ReadFile(started.err);
    return outcome;
}

std::string HostTest::Tone(const std::string& name, int rate, int channels, double amplitude,
                           double seconds, int format) const
{
    const std::filesystem::path path = Folder() / name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // frames is truncated; e.g. 0.1 s at 44100 Hz gives 4410 frames. Samples are interleaved, so i
    // / channels is the frame index and every channel of a frame gets the same value.
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<double> samples(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            amplitude * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i / channels) / rate);
    // Clipping of out-of-range values is switched off for this write.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_writef_double(file, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path.string();
}

std::vector<LogRow> HostTest::JobRows(const Outcome& outcome, const std::string& entry,
                                      const std::vector<std::string>& passes) const
{
    // The last "Log:" on stdout names the log file. The path is what follows it, with leading
    // blanks and trailing newlines removed, e.g. "Log:    /x/log.csv\n" gives "/x/log.csv". No
    // marker yields no rows.
    const std::string::size_type at = outcome.out.rfind("Log:");
    if (at == std::string::npos)
        return {};
    std::string path = outcome.out.substr(at + 4);
    path.erase(0, path.find_first_not_of(' '));
    path.erase(path.find_last_not_of('\n') + 1);
    return FindJobRows(ReadFile(path), entry, passes);
}

std::vector<std::string> HostTest::TemporaryOutputs() const
{
    std::vector<std::string> names;
    // A name matches when it starts with a dot and has a dot seven characters from its end, i.e. a
    // six-character suffix, as in ".out.wav.Ab12Cd". The search also descends into subfolders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder()))
        if (const std::string name = entry.path().filename().string();
            name.size() > 7 && name[0] == '.' && name[name.size() - 7] == '.')
            names.push_back(entry.path().string());
    return names;
}

// Returns the first line with at least three blank-separated words whose first two are the pass
// and the track number; e.g. "Analysis 1 -20.0" matches pass Analysis, track 1. No match gives an
// empty vector.
std::vector<std::string> TableLine(const std::string& out, const std::string& pass, int track)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.size() > 2 && fields[0] == pass && fields[1] == std::to_string(track))
            return fields;
    }
    return {};
}
