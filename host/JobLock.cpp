/*
 * Serialises jobs with an exclusive flock on a file named for the log file and entry name, kept in
 * a folder that only this user can write to. The constructor finds the folder, names the file by
 * hashing the two strings, and blocks in Lock until it holds the lock. The destructor closes the
 * descriptor, which lets the lock go. A step that fails says so on stderr and leaves the job
 * running unlocked.
 */
#include "host/JobLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{

// FNV-1a: the same name in every build of the host, so that two builds running at once share
// their locks. A collision only makes two jobs wait for each other.
std::string LockName(const std::string& logFile, const std::string& entryName)
{
    uint64_t hash = 0xcbf29ce484222325u;
    // The NUL between the strings keeps pairs such as ("a", "bc") and ("ab", "c") from hashing as
    // the same text.
    for (const char c : logFile + '\0' + entryName)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    char name[32];
    // Sixteen hex digits and the suffix, 21 characters with the NUL after them, fit the buffer.
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

// A folder that exists, is no link, belongs to this user and only this user can write to.
bool IsPrivateFolder(const std::filesystem::path& folder)
{
    struct stat state;
    // lstat does not follow links, so a link to a folder fails S_ISDIR. The group and other
    // permission bits (0077) must all be clear.
    return lstat(folder.c_str(), &state) == 0 && S_ISDIR(state.st_mode) &&
           state.st_uid == geteuid() && (state.st_mode & 0077) == 0;
}

} // namespace

JobLock::JobLock(const std::string& logFile, const std::string& entryName)
{
    const std::filesystem::path folder = Folder();
    if (folder.empty())
        std::cerr << "plenio: no private folder for lock files; jobs logging rows named '"
                  << entryName << "' to " << logFile << " at the same time are not serialised\n";
    else
        Lock(folder / LockName(logFile, entryName), logFile, entryName);
}

JobLock::~JobLock()
{
    if (descriptor >= 0)
        close(descriptor);
}

std::filesystem::path JobLock::Folder()
{
    // The runtime folder is used only when the variable holds an absolute path; otherwise a folder
    // under /tmp named by the effective user id is used.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime != nullptr && runtime[0] == '/'
            ? std::filesystem::path(runtime) / "plenio"
            : std::filesystem::path("/tmp") / ("plenio-" + std::to_string(geteuid()));
    // The result is ignored. A folder that already stood there and one made now are judged alike
    // by IsPrivateFolder.
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::filesystem::path();
}

void JobLock::Lock(const std::filesystem::path& file, const std::string& logFile,
                   const std::string& entryName)
{
    // O_NOFOLLOW refuses a link at the file's name. O_CLOEXEC keeps the descriptor, and with it
    // the lock, out of programs the host starts.
    descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        std::cerr << "plenio: cannot make the lock file " << file.string()
                  << "; jobs logging rows named '" << entryName << "' to " << logFile
                  << " at the same time are not serialised\n";
        return;
    }
    // A non-blocking try comes first, so the waiting message appears only when another job holds
    // the lock.
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return;
    std::cerr << "plenio: waiting for another job that logs rows named '" << entryName << "' to "
              << logFile << std::endl;
    // A wait cut short by a signal (EINTR) is retried. Any other error ends the wait, leaving the
    // job unlocked with the descriptor still open.
    while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}
