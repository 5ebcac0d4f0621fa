#pragma once

#include <functional>

// The peak resident memory that a piece of work adds to a process, in KiB: the work runs in a
// child process (fork), whose high-water mark (VmHWM) is reset to its resident size just
// before the work starts, so what was resident before counts once and only the growth shows.
//
// Call it before the process starts threads of its own (a child has only the calling thread).
struct PeakMemory
{
    long baselineKiB; // resident at the start of the work
    long peakKiB;     // the high-water mark at its end
    long AddedKiB() const { return peakKiB - baselineKiB; }
};

// Throws std::runtime_error when the child cannot be made or fails.
PeakMemory MeasurePeakMemory(const std::function<void()>& work);
