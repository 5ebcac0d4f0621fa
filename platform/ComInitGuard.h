#pragma once

#include <cstdint>

// Keeps the platform's component services initialised on the calling thread for the length of
// a call that uses the XML document. This platform has no such services: the guard does
// nothing and always reports success, and is kept so that callers acquire and release their
// resources in the same order everywhere.
class ComInitGuard
{
public:
    ComInitGuard() = default;
    ComInitGuard(const ComInitGuard&) = delete;
    ComInitGuard& operator=(const ComInitGuard&) = delete;

    // Result of the initialisation: negative on failure, here always 0.
    int32_t hr = 0;
};
