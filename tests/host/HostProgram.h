#pragma once

#include "host/JobLog.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// How a run of the program ended and what it printed.
struct Outcome
{
    int exitCode = -1; // -1 when it did not exit
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// A run of the program that the test has started and not yet waited for.
struct Started
{
    pid_t pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
};

std::string ReadFile(const std::filesystem::path& path);

// The plenio program beside the plug-in under test: a host test runs it as a user would, in a
// temporary folder as its current folder, with HOME and XDG_RUNTIME_DIR below it.
class HostTest : public testing::Test
{
protected:
    HostTest();

    const std::filesystem::path& Folder() const { return temporary.Path(); }
    std::filesystem::path Home() const { return Folder() / "home"; }
    std::filesystem::path Logs() const { return Folder() / "logs"; }
    std::filesystem::path RuntimeFolder() const { return Folder() / "run"; }

    // HOME for the runs that follow: Home() until changed, unset for nullopt.
    void SetHome(std::optional<std::string> value) { home = std::move(value); }

    // Runs the program to its end; its standard input is stdinPath when one is given.
    Outcome Run(std::vector<std::string> arguments, const std::string& stdinPath = "") const;
    // standardOutput: a descriptor the program writes its standard output to (then Outcome::out
    // stays empty), such as a pipe's end opened with O_CLOEXEC; standardError likewise (then
    // Outcome::err stays empty), such as a terminal's.
    Started Start(std::vector<std::string> arguments, const std::string& stdinPath = "",
                  int standardOutput = -1, int standardError = -1) const;
    Outcome Wait(const Started& started) const;

    // An audio file of a 997 Hz tone on every channel at the given peak amplitude.
    std::string Tone(const std::string& name, int rate, int channels, double amplitude,
                     double seconds = 3.0, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const;

    // The rows of the job named entry in the log file that the program's last line names.
    std::vector<LogRow> JobRows(const Outcome& outcome, const std::string& entry,
                                const std::vector<std::string>& passes) const;

    // The names of the hidden temporary outputs left in the folder.
    std::vector<std::string> TemporaryOutputs() const;

private:
    TemporaryFolder temporary;
    std::optional<std::string> home = Home().string();
    mutable int runs = 0;
};

// The table line of a pass and track: its fields split at blanks.
std::vector<std::string> TableLine(const std::string& out, const std::string& pass, int track);
