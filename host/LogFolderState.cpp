#include "host/LogFolderState.h"

#include "log/FileBytes.h"
#include "log/LinkWalk.h"
#include "log/LogFolderLock.h"
#include "log/RegularFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

namespace
{

// How much of a log's end is read: far more than the writer keeps of a log (128 KiB) and a job
// adds, so that a job's rows and a trim's kept part are always in it, while a log far past its
// size (one the writer could not trim, or a file made huge by anyone who can write it) does not
// fill the host's memory at every look.
constexpr off_t kMostRead = off_t(1) << 20;

// The text of the open log, or for a larger one its end from the first line break of its last
// kMostRead bytes on: two readings of a log that grew meanwhile then start at line breaks that
// the later one also holds.
std::string TextOf(int descriptor, off_t size)
{
    if (size <= kMostRead)
        return ReadFrom(descriptor, 0);
    const std::string end = ReadFrom(descriptor, size - kMostRead);
    const size_t lineBreak = end.find_first_of("\r\n");
    return lineBreak == std::string::npos ? std::string() : end.substr(lineBreak);
}

std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// Where a symbolic link points, for a message.
std::string LinkTarget(const std::filesystem::path& link)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : Quoted(target);
}

// Why a part of a folder path that stat could not reach (with error) stops the path, or empty
// when it is merely missing (the writer creates missing folders).
std::string WhyUnreachable(const std::filesystem::path& part, int error)
{
    struct stat link;
    if (error == ENOENT && lstat(part.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return Quoted(part) + " is a symbolic link to " + LinkTarget(part) +
               ", which does not exist";
    if (error == ELOOP)
        return Quoted(part) + " is a loop of symbolic links";
    return "";
}

// The deepest folder of the path that exists, or the reason why the path cannot be made.
std::string DeepestFolder(const std::filesystem::path& folder, std::filesystem::path& deepest)
{
    std::filesystem::path walked;
    for (const std::filesystem::path& part : folder)
    {
        walked /= part;
        struct stat state;
        if (stat(walked.c_str(), &state) != 0)
            return WhyUnreachable(walked, errno);
        if (!S_ISDIR(state.st_mode))
            return Quoted(walked) + " is a file, not a folder";
        deepest = walked;
    }
    return "";
}

// The names below the deepest existing folder, the file's own included, against the longest
// name and path the file system takes.
std::string NameTooLong(const std::filesystem::path& file, const std::filesystem::path& deepest)
{
    if (file.native().size() >= PATH_MAX)
        return "the log's path is longer than the " + std::to_string(PATH_MAX - 1) +
               " bytes a path can have";
    const long longest = pathconf(deepest.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        return "";
    for (const std::filesystem::path& part : file.lexically_relative(deepest))
        if (part.native().size() > static_cast<size_t>(longest))
            return "the name " + Quoted(part) + " is longer than the " + std::to_string(longest) +
                   " bytes a name can have on the file system of " + Quoted(deepest);
    return "";
}

// File systems of the kernel's own, which show its state as files and hold no others.
constexpr struct
{
    unsigned long magic;
    const char* name;
} kKernelFileSystems[] = {
    {PROC_SUPER_MAGIC, "proc"},       {SYSFS_MAGIC, "sysfs"},     {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"}, {DEBUGFS_MAGIC, "debugfs"}, {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"},
};

std::string FileSystemState(const std::filesystem::path& folder)
{
    struct statfs kind;
    if (statfs(folder.c_str(), &kind) == 0)
        for (const auto& system : kKernelFileSystems)
            if (static_cast<unsigned long>(kind.f_type) == system.magic)
                return Quoted(folder) + " is on the kernel's " + system.name +
                       " file system, which cannot hold the log";
    struct statvfs state;
    if (statvfs(folder.c_str(), &state) != 0)
        return "";
    if (state.f_flag & ST_RDONLY)
        return Quoted(folder) + " is on a read-only file system";
    if (state.f_bavail == 0)
        return "the file system of " + Quoted(folder) + " is full";
    return "";
}

// What stands at the log's path when it is not a regular file, naming a link's target.
std::string WhatIsThere(const std::filesystem::path& file, mode_t mode)
{
    std::string what = Quoted(file) + " is " + RegularFile::KindOf(mode);
    struct stat link;
    if (lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        what += " (a symbolic link to " + LinkTarget(file) + ")";
    return what;
}

} // namespace

LogFileState ReadLogFile(const std::string& logFile)
{
    const LogFolderLock lock(LogFolderLock::FolderOf(juce::File(logFile)));
    // Never a FIFO or a device, which could block the read or act on being opened.
    const RegularFile log(juce::File(logFile), O_RDONLY);
    if (!log.IsOpen())
        return {};
    const struct stat& opened = log.Status();
    return {true, opened.st_dev, opened.st_ino, opened.st_mtim,
            TextOf(log.Descriptor(), opened.st_size)};
}

bool WrittenBetween(const LogFileState& before, const LogFileState& after)
{
    if (before.regular != after.regular)
        return true;
    return after.regular && (before.device != after.device || before.inode != after.inode ||
                             before.text.size() != after.text.size() ||
                             before.modified.tv_sec != after.modified.tv_sec ||
                             before.modified.tv_nsec != after.modified.tv_nsec);
}

std::string WhyLogIsNotWritable(const std::string& logFile)
{
    // First, since the other checks follow every link.
    if (std::string reason = LinkWalk(logFile).refusal; !reason.empty())
        return reason;
    const std::filesystem::path file(logFile);
    std::filesystem::path deepest;
    if (std::string reason = DeepestFolder(file.parent_path(), deepest); !reason.empty())
        return reason;
    if (std::string reason = NameTooLong(file, deepest); !reason.empty())
        return reason;
    if (std::string reason = FileSystemState(deepest); !reason.empty())
        return reason;

    struct stat state;
    if (stat(file.c_str(), &state) == 0)
    {
        if (!S_ISREG(state.st_mode))
            return WhatIsThere(file, state.st_mode);
        if (access(file.c_str(), W_OK) != 0)
            return "this user may not write to " + Quoted(file);
    }
    else if (access(deepest.c_str(), W_OK | X_OK) != 0)
        return "this user may not write in " + Quoted(deepest);
    return "";
}
