#include "host/LogFolderState.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace
{

std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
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
            return "";
        if (!S_ISDIR(state.st_mode))
            return Quoted(walked) + " is a file, not a folder";
        deepest = walked;
    }
    return "";
}

std::string FileSystemState(const std::filesystem::path& folder)
{
    struct statvfs state;
    if (statvfs(folder.c_str(), &state) != 0)
        return "";
    if (state.f_flag & ST_RDONLY)
        return Quoted(folder) + " is on a read-only file system";
    if (state.f_bavail == 0)
        return "the file system of " + Quoted(folder) + " is full";
    return "";
}

} // namespace

std::string WhyLogIsNotWritable(const std::string& logFile)
{
    const std::filesystem::path file(logFile);
    std::filesystem::path deepest;
    if (std::string reason = DeepestFolder(file.parent_path(), deepest); !reason.empty())
        return reason;
    if (std::string reason = FileSystemState(deepest); !reason.empty())
        return reason;

    struct stat state;
    if (stat(file.c_str(), &state) == 0)
    {
        if (S_ISDIR(state.st_mode))
            return Quoted(file) + " is a folder";
        if (access(file.c_str(), W_OK) != 0)
            return "this user may not write to " + Quoted(file);
    }
    else if (access(deepest.c_str(), W_OK | X_OK) != 0)
        return "this user may not write in " + Quoted(deepest);
    return "";
}
