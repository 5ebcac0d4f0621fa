#pragma once

#include <stdexcept>

// plenio's exit statuses, as the README lists them. A job stopped by a signal before its output
// replaced the target ends with 128 + the signal's number.
enum ExitStatus
{
    kExitOk = 0,
    kExitFailed = 1,        // nothing was written
    kExitUsage = 2,         // the command line asks for no job, or for one the plug-in cannot do
    kExitLogNotWritten = 3, // the job ran (the output is written) but its log rows were not
    kExitRowsUnclear = 4,   // the job ran, but its rows cannot be told from another job's
    kExitOutputWrittenCutShort = 5, // the output is written, but a signal or a standard output
                                    // that cannot be written cut the job's report short
};

// A failure the host reports to its user: the message is printed on stderr as it is, and the
// program exits with the status.
class HostError : public std::runtime_error
{
public:
    explicit HostError(const std::string& message, ExitStatus status = kExitFailed)
        : std::runtime_error(message), status(status)
    {
    }

    ExitStatus Status() const { return status; }

private:
    ExitStatus status;
};

// A command line that asks for something the host or the plug-in cannot do.
class UsageError : public HostError
{
public:
    explicit UsageError(const std::string& message) : HostError(message, kExitUsage) {}
};
