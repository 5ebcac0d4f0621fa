/*
 * Draws one status line on stderr, rewriting it only when its text changes, and erases it on Clear
 * or destruction.
 */
#include "host/Progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress() : enabled(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress()
{
    Clear();
}

void Progress::Show(const std::string& pass, int64_t done, int64_t total)
{
    if (!enabled)
        return;
    // Integer division truncates: 1 of 3 frames shows 33%, and a total of 0 shows the frame count
    // instead.
    const std::string line = total > 0 ? pass + " " + std::to_string(done * 100 / total) + "%"
                                       : pass + " " + std::to_string(done) + " frames";
    if (line == shown)
        return;
    shown = line;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void Progress::Clear()
{
    if (!enabled || shown.empty())
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown.clear();
}
