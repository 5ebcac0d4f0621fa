#include "log/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
constexpr mode_t kNewFileMode = 0644;
} // namespace

RegularFile::RegularFile(const juce::File& file, int flags)
{
    const char* path = file.getFullPathName().toRawUTF8();
    // Looked at before it is opened, since opening a device can itself act on it.
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
    {
        failure = KindOf(status.st_mode);
        return;
    }
    descriptor = open(path, flags | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
    if (descriptor < 0)
    {
        failure = std::strerror(errno);
        return;
    }
    // Something else may have taken the path's place since it was looked at.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(descriptor);
        descriptor = -1;
        failure = KindOf(status.st_mode);
    }
}

RegularFile::~RegularFile()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool RegularFile::IsOpen() const
{
    return descriptor >= 0;
}

int RegularFile::Descriptor() const
{
    return descriptor;
}

const struct stat& RegularFile::Status() const
{
    return status;
}

juce::String RegularFile::Failure() const
{
    return failure;
}

const char* RegularFile::KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}
