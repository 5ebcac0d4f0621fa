#include "host/TemporaryOutput.h"

#include "host/HostError.h"
#include "host/Interruption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

namespace
{

constexpr char kUnique[] = ".XXXXXX"; // what mkstemp fills in, after the dot

std::filesystem::path FolderOf(const std::filesystem::path& target)
{
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// `.NAME.XXXXXX`, NAME cut (at a character's start) so that the whole fits the folder's longest
// name: a target whose name is nearly that long would otherwise have no temporary name.
std::string TemporaryName(const std::filesystem::path& target)
{
    const std::string name = target.filename().string();
    const long longest = pathconf(FolderOf(target).c_str(), _PC_NAME_MAX);
    const size_t fits = static_cast<size_t>(longest > 0 ? longest : NAME_MAX);
    const size_t added = 1 + std::strlen(kUnique); // the leading dot too
    size_t kept = fits > added ? std::min(name.size(), fits - added) : 0;
    while (kept > 0 && kept < name.size() && (name[kept] & 0xC0) == 0x80)
        --kept;
    return "." + name.substr(0, kept) + kUnique;
}

void SyncFolder(const std::filesystem::path& target)
{
    const int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder this user may not read cannot be opened to be flushed, and some file systems
    // flush no folders (EINVAL): the rename then lasts as they keep it.
    if (folder < 0)
        return;
    if (fsync(folder) != 0 && errno != EINVAL)
        std::cerr << "plenio: " << target.string() << " is written, but its folder could not be "
                  << "flushed to the disk: " << std::strerror(errno) << '\n';
    close(folder);
}

} // namespace

TemporaryOutput::TemporaryOutput(const OutputTarget& outputTarget) : target(outputTarget.path)
{
    const std::string pattern = (FolderOf(target) / TemporaryName(target)).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        const SignalsHeld held; // removed on interruption from the moment it exists
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0)
            throw HostError("cannot write in the folder of " + target + ": " +
                            std::strerror(errno));
        path = name.data();
        RemoveOnInterruption(path);
    }
    // mkstemp makes the file private; the output gets the permissions of the file it replaces,
    // or the usual ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, outputTarget.mode.value_or(0666 & ~mask));
}

TemporaryOutput::~TemporaryOutput()
{
    Remove();
}

void TemporaryOutput::ReplaceTarget()
{
    if (fsync(descriptor) != 0)
        Fail(errno);
    const int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0)
        Fail(errno);
    {
        // A signal meanwhile finds the file either still to remove or already written.
        const SignalsHeld held;
        if (std::rename(path.c_str(), target.c_str()) != 0)
            Fail(errno);
        path.clear();
        SayWrittenOnInterruption(target);
    }
    SyncFolder(target);
}

void TemporaryOutput::Remove()
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    if (path.empty())
        return; // replaced the target: an interruption now says so
    const SignalsHeld held;
    unlink(path.c_str());
    path.clear();
    RemoveOnInterruption("");
}

void TemporaryOutput::Fail(int error)
{
    Remove();
    throw HostError("cannot write " + target + ": " + std::strerror(error));
}
