#include "log/LogFolderLock.h"

#include "log/LinkWalk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace
{
// A waiter tries again this often. The kernel does not queue waiters that poll, so a short
// period is what gives each a fair chance at a lock that many writers take in turn.
constexpr int kRetryMs = 1;
// A lock that others were waiting for stays free this long after its release, longer than a
// waiter's retry period, so that a holder with more rows to write does not take it straight
// back while they sleep.
constexpr int kHandOverMs = 2;

int openFolder(const juce::File& folder)
{
    return open(folder.getFullPathName().toRawUTF8(),
                O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// One attempt without waiting: true when taken; busy tells whether someone else holds it.
bool tryLock(int descriptor, bool& busy)
{
    const bool taken = LockWithoutWaiting(descriptor);
    busy = !taken && errno == EWOULDBLOCK;
    return taken;
}
} // namespace

LogFolderLock::LogFolderLock(const juce::File& folder)
    : descriptor(openFolder(folder)), held(lockWithin(kWaitBoundMs))
{
}

LogFolderLock::LogFolderLock(const juce::File& folder, int& waitLeftMs)
    : descriptor(openFolder(folder))
{
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    held = lockWithin(waitLeftMs);
    waitLeftMs -= int(juce::Time::getMillisecondCounter() - start);
}

LogFolderLock::~LogFolderLock()
{
    if (descriptor < 0)
        return;
    close(descriptor); // releases the lock
    if (held && contended)
        juce::Thread::sleep(kHandOverMs);
}

bool LogFolderLock::IsHeld() const
{
    return held;
}

juce::File LogFolderLock::FolderOf(const juce::File& log)
{
    const LinkWalk walk(log.getFullPathName().toStdString());
    return juce::File(juce::String::fromUTF8(walk.resolved.c_str())).getParentDirectory();
}

bool LogFolderLock::lockWithin(int waitMs)
{
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    for (bool busy = false; descriptor >= 0;)
    {
        if (tryLock(descriptor, busy))
            return true;
        const int waited = int(juce::Time::getMillisecondCounter() - start);
        if (!busy || waited >= waitMs)
            return false;
        contended = true;
        juce::Thread::sleep(std::min(kRetryMs, waitMs - waited));
    }
    return false;
}

bool LockWithoutWaiting(int descriptor)
{
    int result = 0;
    do
        result = flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}
