#include "log/TrimTemporaryFile.h"

#include "log/FileBytes.h"
#include "log/LogFolderLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* kInfix = ".trim-";
constexpr size_t kRandomLength = 6; // mkstemp's XXXXXX

std::string namePrefix(const juce::File& target)
{
    return "." + target.getFileName().toStdString() + kInfix;
}

bool isLeftoverName(const char* name, const std::string& prefix)
{
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0 &&
           std::strlen(name) == prefix.size() + kRandomLength;
}

// Removes the leftover name in folder when no process holds its lock and the name still is the
// file that was locked.
void removeIfAbandoned(int folder, const char* name)
{
    const int descriptor = openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat opened = {};
    struct stat named = {};
    if (LockWithoutWaiting(descriptor) && fstat(descriptor, &opened) == 0 &&
        S_ISREG(opened.st_mode) && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        unlinkat(folder, name, 0);
    close(descriptor);
}
} // namespace

TrimTemporaryFile::TrimTemporaryFile(const juce::File& target) : target(target)
{
    std::string pattern = target.getParentDirectory().getFullPathName().toStdString() + "/" +
                          namePrefix(target) + std::string(kRandomLength, 'X');
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return;
    path.swap(pattern); // cannot throw, so the file is removed whatever follows
    // Locked before anything is written: a file found unlocked is a leftover. Should another
    // process's cleanup have taken the lock first, this file is given up to it.
    if (!LockWithoutWaiting(descriptor))
    {
        close(descriptor);
        descriptor = -1;
        path.clear();
    }
}

TrimTemporaryFile::~TrimTemporaryFile()
{
    if (!path.empty())
        unlink(path.c_str());
    if (descriptor >= 0)
        close(descriptor);
}

bool TrimTemporaryFile::IsOpen() const
{
    return descriptor >= 0;
}

bool TrimTemporaryFile::ReplaceTarget(const std::string& bytes, const struct stat& status)
{
    if (!IsOpen() || !WriteAll(descriptor, bytes.data(), bytes.size()))
        return false;
    // Only root may give a file away; a user may still pass it to one of its own groups. A log
    // whose owner cannot be kept becomes the process's own, as a log it made would be.
    [[maybe_unused]] const bool ownerKept = fchown(descriptor, status.st_uid, status.st_gid) == 0 ||
                                            fchown(descriptor, uid_t(-1), status.st_gid) == 0;
    // After the owner, whose change clears the set-id bits.
    if (fchmod(descriptor, status.st_mode & 07777) != 0 ||
        rename(path.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    path.clear();
    return true;
}

void TrimTemporaryFile::CatchUp(int oldLog, juce::int64 offset)
{
    // At the end: others may have appended to the new log since the rename.
    if (!path.empty() || fcntl(descriptor, F_SETFL, O_APPEND) != 0)
        return;
    const std::string appended = ReadFrom(oldLog, offset);
    [[maybe_unused]] const bool copied = WriteAll(descriptor, appended.data(), appended.size());
}

void TrimTemporaryFile::RemoveLeftovers(const juce::File& target)
{
    const std::string prefix = namePrefix(target);
    const juce::String folderPath = target.getParentDirectory().getFullPathName();
    DIR* folder = opendir(folderPath.toRawUTF8());
    if (folder == nullptr)
        return;
    while (const dirent* entry = readdir(folder))
        if (isLeftoverName(entry->d_name, prefix))
            removeIfAbandoned(dirfd(folder), entry->d_name);
    closedir(folder);
}
