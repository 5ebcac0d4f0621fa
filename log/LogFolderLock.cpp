#include "log/LogFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace
{
// Retries start fast, for the common case of a lock held for one row, and slow down to this.
constexpr int kLongestRetryMs = 25;

int openFolder(const juce::File& folder)
{
    return open(folder.getFullPathName().toRawUTF8(),
                O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// One attempt without waiting: true when taken; busy tells whether someone else holds it.
bool tryLock(int descriptor, bool& busy)
{
    int result = 0;
    do
        result = flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    busy = result != 0 && errno == EWOULDBLOCK;
    return result == 0;
}

// Tries until the lock is taken, the wait reaches waitMs or the lock cannot be had at all.
bool lockWithin(int descriptor, int waitMs)
{
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    bool busy = false;
    for (int retryMs = 1; descriptor >= 0; retryMs = std::min(2 * retryMs, kLongestRetryMs))
    {
        if (tryLock(descriptor, busy))
            return true;
        const int waited = int(juce::Time::getMillisecondCounter() - start);
        if (!busy || waited >= waitMs)
            return false;
        juce::Thread::sleep(std::min(retryMs, waitMs - waited));
    }
    return false;
}
} // namespace

LogFolderLock::LogFolderLock(const juce::File& folder)
    : descriptor(openFolder(folder)), held(lockWithin(descriptor, kWaitBoundMs))
{
}

LogFolderLock::LogFolderLock(const juce::File& folder, int& waitLeftMs)
    : descriptor(openFolder(folder))
{
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    held = lockWithin(descriptor, waitLeftMs);
    waitLeftMs -= int(juce::Time::getMillisecondCounter() - start);
}

LogFolderLock::~LogFolderLock()
{
    if (descriptor >= 0)
        close(descriptor); // releases the lock
}

bool LogFolderLock::IsHeld() const
{
    return held;
}
