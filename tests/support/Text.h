#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// printf-style formatting into a string, for test output and expected lines; at most 511
// characters.
inline std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Text(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}
