#pragma once

#include <ctime>

// Seconds of processor time the calling thread has used. The benchmark times its work with it
// rather than with a wall clock, so that other processes on a busy machine do not count.
inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
