#include "log/LogFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

LogFolderLock::LogFolderLock(const juce::File& folder)
    : descriptor(open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (descriptor < 0)
        return;
    while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}

LogFolderLock::~LogFolderLock()
{
    if (descriptor >= 0)
        close(descriptor); // releases the lock
}
