/*
 * Runs a piece of work in a forked child. The child resets its high-water mark, notes its resident
 * size, runs the work and sends both figures back through a pipe. The parent reads them, waits for
 * the child, and throws unless a whole record came back with exit status 0.
 */
#include "bench/PeakMemory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{

// A field of /proc/self/status in KiB, e.g. "VmHWM"; -1 when it is not there.
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    // Matching the field name with its colon keeps a longer field name from matching; stol skips
    // the spaces and stops at " kB".
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Writing 5 to clear_refs sets the high-water mark back to the resident size.
void ResetHighWaterMark()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

[[noreturn]] void RunChild(int out, const std::function<void()>& work)
{
    PeakMemory result{-1, -1};
    try
    {
        ResetHighWaterMark();
        result.baselineKiB = StatusKiB("VmRSS");
        work();
        result.peakKiB = StatusKiB("VmHWM");
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "memory measurement: %s\n", e.what());
    }
    const bool written = write(out, &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    // _exit skips the parent's exit handlers and destructors. Work that threw leaves peakKiB at
    // -1, so the exit status is 1.
    _exit(written && result.peakKiB >= 0 ? 0 : 1);
}

} // namespace

PeakMemory MeasurePeakMemory(const std::function<void()>& work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("cannot make a pipe");
    // Flushing first keeps stdio output buffered in the parent from being copied into the child
    // and printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0)
    {
        close(pipeEnds[0]);
        RunChild(pipeEnds[1], work);
    }
    close(pipeEnds[1]);
    PeakMemory result{-1, -1};
    const ssize_t got = read(pipeEnds[0], &result, sizeof result);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("the memory measurement failed");
    return result;
}
