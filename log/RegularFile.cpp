#include "log/RegularFile.h"

#include "log/LinkWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
constexpr mode_t kNewFileMode = 0644;
// Opens tried while others replace the log by a trimmed copy before a change counts as foul.
constexpr int kAttempts = 3;
} // namespace

RegularFile::RegularFile(const juce::File& file, int flags)
{
    const std::string path = file.getFullPathName().toStdString();
    for (int attempt = 0; attempt < kAttempts && failure.isEmpty(); ++attempt)
    {
        if (openChecked(path, flags))
            return;
        if (descriptor >= 0)
            close(descriptor);
        descriptor = -1;
    }
    if (failure.isEmpty())
        failure = "it was replaced each time it was opened";
}

bool RegularFile::openChecked(const std::string& path, int flags)
{
    // A link that another user planted in a shared folder is not followed, neither before the
    // open (which could create a file where it leads) nor by it.
    const LinkWalk before(path);
    if (!before.refusal.empty())
    {
        failure = before.refusal;
        return false;
    }
    // Looked at before it is opened, since opening a device can itself act on it.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    {
        failure = KindOf(status.st_mode);
        return false;
    }
    // Through the path itself, so that the kernel's rules on links apply as well.
    descriptor = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
    if (descriptor < 0)
    {
        failure = std::strerror(errno);
        return false;
    }
    // Something else may have taken the path's place since it was looked at.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        failure = KindOf(status.st_mode);
        return false;
    }
    // A link planted between the walk and the open would have led the open elsewhere: the
    // file opened must be the one the path leads to. A trim of another process that renamed
    // its copy over the log meanwhile is also caught, and the next attempt opens the copy.
    const LinkWalk after(path);
    failure = after.refusal;
    resolved = after.resolved;
    return after.refusal.empty() && after.exists && after.status.st_dev == status.st_dev &&
           after.status.st_ino == status.st_ino;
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

const std::string& RegularFile::ResolvedPath() const
{
    return resolved;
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
