#include "host/OutputTarget.h"

#include "host/HostError.h"
#include "log/LinkWalk.h"
#include "log/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace
{

constexpr int kMostLinks = 40; // as the kernel follows them

// A link that another user planted in a folder others may write, under the name this job
// writes, is not followed to a file of this user's: the kernel's protection of such links is a
// setting that may be off, and the final rename into the link's target would not meet it anyway.
void RefusePlantedLinks(const std::string& output)
{
    const LinkWalk walk(std::filesystem::absolute(output).string());
    if (!walk.refusal.empty())
        throw HostError(output + ": " + walk.refusal + "; choose another output");
}

std::filesystem::path FollowLinks(const std::string& output)
{
    std::filesystem::path path(output);
    for (int links = 0;; ++links)
    {
        struct stat state;
        if (lstat(path.c_str(), &state) != 0 || !S_ISLNK(state.st_mode))
            return path;
        if (links == kMostLinks)
            throw HostError(output + ": too many levels of symbolic links");
        const std::filesystem::path target = std::filesystem::read_symlink(path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

// Refuses a file the job could replace by its rename but should not: one its user may not write,
// as other audio tools refuse it (root, whom the system lets write it, replaces it), and another
// user's file in a sticky folder, which the system lets only the file's or the folder's owner
// replace, so that the rename would fail after both passes.
void CheckReplaceable(const std::string& output, const std::filesystem::path& path,
                      const struct stat& state)
{
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        throw HostError(output + " is read-only; plenio replaces only a file you may write");
    const std::filesystem::path folder = FolderOf(path);
    struct stat folderState;
    const uid_t user = geteuid();
    if (user != 0 && stat(folder.c_str(), &folderState) == 0 &&
        (folderState.st_mode & S_ISVTX) != 0 && state.st_uid != user && folderState.st_uid != user)
        throw HostError(output + " belongs to another user, and its folder " + folder.string() +
                        " is sticky (like /tmp): only the file's owner may replace it there; "
                        "choose another output");
}

} // namespace

std::filesystem::path FolderOf(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

OutputTarget ChooseOutputTarget(const std::string& output, const std::string& input)
{
    RefusePlantedLinks(output);
    OutputTarget target{FollowLinks(output).string(), std::nullopt};
    struct stat state;
    if (stat(target.path.c_str(), &state) != 0)
        return target; // a new name; a folder that cannot take it shows when it is written
    if (!S_ISREG(state.st_mode))
        throw HostError(output + " is " + RegularFile::KindOf(state.st_mode) +
                        "; the output must be a regular file or a new name");
    struct stat inputState;
    if (stat(input.c_str(), &inputState) == 0 && inputState.st_dev == state.st_dev &&
        inputState.st_ino == state.st_ino)
        throw HostError(output + " is the input " + input +
                        "; plenio never replaces its input, choose another output");
    CheckReplaceable(output, target.path, state);
    target.mode = state.st_mode & 07777;
    target.owner = state.st_uid;
    target.group = state.st_gid;
    return target;
}
