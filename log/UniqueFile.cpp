#include "log/UniqueFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace
{
constexpr int kMostTries = 100; // names taken meanwhile before giving up, as mkstemp does

std::string RandomLetters()
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kUniqueLetterCount] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (size_t i = 0; i < kUniqueLetterCount; ++i) // the kernel's pool is busy: less random
            random[i] = static_cast<unsigned char>(getpid() + static_cast<pid_t>(i) * 7919);
    std::string letters;
    for (const unsigned char r : random)
        letters += kLetters[r % (sizeof kLetters - 1)];
    return letters;
}
} // namespace

int CreateUniqueFile(int folder, const std::string& stem, mode_t mode, std::string& name)
{
    for (int tries = 0; tries < kMostTries; ++tries)
    {
        std::string candidate = stem + RandomLetters();
        const int descriptor =
            openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0)
            name.swap(candidate); // cannot throw: the caller owns the file from here on
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}
