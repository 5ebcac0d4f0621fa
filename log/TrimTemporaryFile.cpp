#include "log/TrimTemporaryFile.h"

#include "log/FileBytes.h"
#include "log/LogFolderLock.h"
#include "log/UniqueFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* kInfix = ".trim-";
constexpr mode_t kMode = 0600; // until it takes the log's mode

std::string namePrefix(const std::string& targetName)
{
    return "." + targetName + kInfix;
}

bool isLeftoverName(const char* name, const std::string& prefix)
{
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0 &&
           std::strlen(name) == prefix.size() + kUniqueLetterCount;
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

// Copies every extended attribute of the file open as from (those this process can see) onto
// the one open as to, an access control list among them: a log shared through one stays
// shared. False when one cannot be read or set.
bool copyAttributes(int from, int to)
{
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP; // a file system without them
    std::string names(size_t(size), '\0');
    if (flistxattr(from, names.data(), names.size()) != size)
        return false; // changed meanwhile
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1)
    {
        const char* name = names.c_str() + at;
        const ssize_t length = fgetxattr(from, name, nullptr, 0);
        std::string value(size_t(std::max<ssize_t>(length, 0)), '\0');
        if (length < 0 || fgetxattr(from, name, value.data(), value.size()) != length ||
            fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}
} // namespace

TrimTemporaryFile::TrimTemporaryFile(const juce::File& target)
    : folder(open(target.getParentDirectory().getFullPathName().toRawUTF8(),
                  O_PATH | O_DIRECTORY | O_CLOEXEC)),
      targetName(target.getFileName().toStdString())
{
    // The file is removed whatever follows, once it has a name.
    if (folder >= 0)
        descriptor = CreateUniqueFile(folder, namePrefix(targetName), kMode, name);
    // Locked before anything is written: a file found unlocked is a leftover. Should another
    // process's cleanup have taken the lock first, this file is given up to it.
    if (descriptor >= 0 && !LockWithoutWaiting(descriptor))
    {
        close(descriptor);
        descriptor = -1;
        name.clear();
    }
}

TrimTemporaryFile::~TrimTemporaryFile()
{
    if (!name.empty())
        unlinkat(folder, name.c_str(), 0);
    if (descriptor >= 0)
        close(descriptor);
    if (folder >= 0)
        close(folder);
}

bool TrimTemporaryFile::IsOpen() const
{
    return descriptor >= 0;
}

bool TrimTemporaryFile::ReplaceTarget(const std::string& bytes, int log, const struct stat& status)
{
    if (!IsOpen() || !WriteAll(descriptor, bytes.data(), bytes.size()))
        return false;
    // Only root may give a file away; a user may still pass it to one of its own groups. A log
    // whose owner cannot be kept becomes the process's own, as a log it made would be, and
    // then never carries a set-user-ID or set-group-ID bit that its owner did not set.
    const bool ownerKept = fchown(descriptor, status.st_uid, status.st_gid) == 0;
    [[maybe_unused]] const bool groupKept =
        ownerKept || fchown(descriptor, uid_t(-1), status.st_gid) == 0;
    const mode_t mode = status.st_mode & (ownerKept ? 07777 : 0777);
    // The attributes (an access control list among them) after the owner, whose change clears
    // a file's capabilities, and the mode last, since a change of owner clears the set-id bits.
    if (!copyAttributes(log, descriptor) || fchmod(descriptor, mode) != 0 || !namesTheLog(status) ||
        renameat(folder, name.c_str(), folder, targetName.c_str()) != 0)
        return false;
    name.clear();
    return true;
}

void TrimTemporaryFile::CatchUp(int oldLog, juce::int64 offset)
{
    // At the end: others may have appended to the new log since the rename.
    if (!name.empty() || fcntl(descriptor, F_SETFL, O_APPEND) != 0)
        return;
    const std::string appended = ReadFrom(oldLog, offset);
    [[maybe_unused]] const bool copied = WriteAll(descriptor, appended.data(), appended.size());
}

bool TrimTemporaryFile::namesTheLog(const struct stat& log) const
{
    struct stat named = {};
    return fstatat(folder, targetName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == log.st_dev && named.st_ino == log.st_ino;
}

void TrimTemporaryFile::RemoveLeftovers(const juce::File& target)
{
    const std::string prefix = namePrefix(target.getFileName().toStdString());
    const juce::String folderPath = target.getParentDirectory().getFullPathName();
    DIR* folder = opendir(folderPath.toRawUTF8());
    if (folder == nullptr)
        return;
    while (const dirent* entry = readdir(folder))
        if (isLeftoverName(entry->d_name, prefix))
            removeIfAbandoned(dirfd(folder), entry->d_name);
    closedir(folder);
}
