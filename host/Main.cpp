// plenio: the reference host. Loads the Plenio plug-in and runs analysis and normalisation
// jobs on audio files from the command line; see UsageText().

#include "host/CommandLine.h"
#include "host/Commands.h"
#include "host/HostError.h"
#include "host/Interruption.h"

#include <iostream>

namespace
{

int RunCommand(const CommandLine& line)
{
    switch (line.command)
    {
    case Command::Help:
        std::cout << UsageText();
        return kExitOk;
    case Command::Scheme:
        return PrintScheme(line);
    case Command::Analyse:
    case Command::Normalise:
        return RunAudioCommand(line);
    }
    return kExitFailed;
}

// What a command printed must reach its reader: a closed standard output is a write error.
int Run(const CommandLine& line)
{
    const int status = RunCommand(line);
    CheckStandardOutput();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    InstallInterruptionHandlers();
    if (argc < 2)
    {
        std::cerr << UsageText();
        return kExitUsage;
    }
    try
    {
        return Run(ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
    }
    catch (const HostError& e)
    {
        std::cerr << "plenio: " << e.what() << '\n';
        return e.Status();
    }
    catch (const std::exception& e)
    {
        std::cerr << "plenio: " << e.what() << '\n';
        return kExitFailed;
    }
}
