#include "host/TemporaryOutput.h"

#include "host/HostError.h"
#include "host/Interruption.h"
#include "log/UniqueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

namespace
{

// `.NAME.XXXXXX`, NAME cut (at a character's start) so that the whole fits the folder's longest
// name: a target whose name is nearly that long would otherwise have no temporary name.
std::string TemporaryStem(const std::string& name, int folder)
{
    const long longest = fpathconf(folder, _PC_NAME_MAX);
    const size_t fits = static_cast<size_t>(longest > 0 ? longest : NAME_MAX);
    const size_t added = 2 + kUniqueLetterCount; // both dots too
    size_t kept = fits > added ? std::min(name.size(), fits - added) : 0;
    while (kept > 0 && kept < name.size() && (name[kept] & 0xC0) == 0x80)
        --kept;
    return "." + name.substr(0, kept) + ".";
}

} // namespace

TemporaryOutput::TemporaryOutput(const OutputTarget& outputTarget)
    : target(outputTarget.path),
      targetName(std::filesystem::path(outputTarget.path).filename().string())
{
    OpenFolder();
    Create(outputTarget);
    KeepOwnership(outputTarget);
}

TemporaryOutput::~TemporaryOutput()
{
    Remove();
    if (folder >= 0)
        close(folder);
}

void TemporaryOutput::OpenFolder()
{
    const std::string path = FolderOf(target).string();
    folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folderReadable = folder >= 0;
    // A folder this user may write but not read is reached without reading it.
    if (folder < 0 && errno == EACCES)
        folder = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw HostError("cannot write in the folder of " + target + ": " + std::strerror(errno));
}

void TemporaryOutput::Create(const OutputTarget& outputTarget)
{
    const std::string stem = TemporaryStem(targetName, folder);
    // A new output gets the usual permissions, which the kernel derives from the umask (or
    // the folder's default ACL); one that replaces a file gets that file's, set below, and
    // stays private until then.
    const mode_t mode = outputTarget.mode ? 0600 : 0666;
    const SignalsHeld held; // removed on interruption from the moment it exists
    descriptor = CreateUniqueFile(folder, stem, mode, name);
    if (descriptor < 0)
        throw HostError("cannot write in the folder of " + target + ": " + std::strerror(errno));
    RemoveOnInterruption(folder, name);
}

// A replaced file keeps its group where the user is a member of it, and its owner where the
// process may give files away (root): others sharing the folder keep their access to it. The
// mode follows, since a change of owner clears the set-user-ID and set-group-ID bits.
void TemporaryOutput::KeepOwnership(const OutputTarget& outputTarget)
{
    if (!outputTarget.mode)
        return;
    const uid_t owner = geteuid() == 0 ? outputTarget.owner : uid_t(-1);
    // Refused to a user who is no member of the group: the file is then the user's, as before.
    [[maybe_unused]] const int given = fchown(descriptor, owner, outputTarget.group);
    fchmod(descriptor, *outputTarget.mode);
}

bool TemporaryOutput::FolderInPlace() const
{
    struct stat opened;
    struct stat named;
    return fstat(folder, &opened) == 0 && stat(FolderOf(target).c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void TemporaryOutput::ReplaceTarget()
{
    if (fsync(descriptor) != 0)
        Fail(std::strerror(errno));
    const int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0)
        Fail(std::strerror(errno));
    {
        // A signal meanwhile finds the file either still to remove or already written.
        const SignalsHeld held;
        if (!FolderInPlace())
            Fail("its folder " + FolderOf(target).string() +
                 " was moved or replaced during the job");
        if (renameat(folder, name.c_str(), folder, targetName.c_str()) != 0)
            Fail(std::strerror(errno));
        name.clear();
        SayWrittenOnInterruption(target);
    }
    // Some file systems flush no folders (EINVAL): the rename then lasts as they keep it.
    if (folderReadable && fsync(folder) != 0 && errno != EINVAL)
        std::cerr << "plenio: " << target << " is written, but its folder could not be "
                  << "flushed to the disk: " << std::strerror(errno) << '\n';
}

void TemporaryOutput::Remove()
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    if (name.empty())
        return; // replaced the target: an interruption now says so
    const SignalsHeld held;
    unlinkat(folder, name.c_str(), 0);
    name.clear();
    RemoveOnInterruption(-1, "");
}

void TemporaryOutput::Fail(const std::string& reason)
{
    Remove();
    throw HostError("cannot write " + target + ": " + reason);
}
