/*
 * Copies an input that is a FIFO into a temporary file with no name, so that the reader can open a
 * regular file through /proc/self/fd. Any other input, or one stat cannot reach, leaves Path()
 * empty and nothing is copied. Descriptor closes a descriptor on every throw path, and the file's
 * descriptor is released into the InputSpool only once the whole pipe has been copied. The
 * destructor closes it, which frees the file.
 */
#include "host/InputSpool.h"

#include "host/HostError.h"
#include "host/Interruption.h"
#include "log/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// The pipe is copied in blocks of 1 MiB.
constexpr size_t kBlock = 1 << 20;

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A file without a name in the folder: O_TMPFILE where the file system offers it, else a
// named one removed at once, with no signal between.
int UnnamedFile(const std::string& folder)
{
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Any other error means O_TMPFILE was understood but failed, so that failure is returned
    // without the fallback.
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return unnamed;
    std::string name = folder + "/.plenio-pipe-XXXXXX";
    // Interruption signals are held between mkostemp and unlink, so a signal cannot end the
    // program with the named file still in the folder.
    const SignalsHeld held;
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        unlink(name.c_str());
    return named;
}

class Descriptor
{
public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor()
    {
        if (value >= 0)
            close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Hands the descriptor out and leaves -1, so the destructor does not close it.
    int Release() { return std::exchange(value, -1); }

    int value;
};

// The pipe the path names. Standard input's is read where it is open: opened again, a pipe
// whose writer has written everything and gone would wait for another writer.
int OpenPipe(const std::string& path, const struct stat& named)
{
    struct stat input;
    // A match on both device and inode means the path is the pipe standard input already holds.
    // That pipe is duplicated instead of opened again.
    if (fstat(STDIN_FILENO, &input) == 0 && input.st_dev == named.st_dev &&
        input.st_ino == named.st_ino)
        return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

} // namespace

InputSpool::InputSpool(const std::string& path)
{
    struct stat state;
    // A path that is not a FIFO, or one stat cannot reach, is left to be read where it is.
    if (stat(path.c_str(), &state) != 0 || !S_ISFIFO(state.st_mode))
        return;
    const Descriptor pipe(OpenPipe(path, state));
    if (pipe.value < 0)
        throw HostError("cannot read " + path + ": " + std::strerror(errno));
    const std::string folder = TemporaryFolder();
    Descriptor file(UnnamedFile(folder));
    if (file.value < 0)
        throw HostError("cannot make a temporary file in " + folder + " to hold what the pipe " +
                        path + " brings: " + std::strerror(errno));
    std::vector<char> block(kBlock);
    for (;;)
    {
        // A read interrupted by a signal (EINTR) is retried. A result of 0 means every writer has
        // closed the pipe and everything has been copied.
        const ssize_t got = read(pipe.value, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw HostError("cannot read " + path + ": " + std::strerror(errno));
        if (got == 0)
            break;
        if (!WriteAll(file.value, block.data(), static_cast<size_t>(got)))
            throw HostError("cannot hold what the pipe " + path +
                            " brings in a temporary file in " + folder + ": " +
                            std::strerror(errno));
    }
    descriptor = file.Release();
    // The path reaches the unnamed file only while this descriptor stays open, which is until the
    // destructor.
    spooled = "/proc/self/fd/" + std::to_string(descriptor);
}

InputSpool::~InputSpool()
{
    if (descriptor >= 0)
        close(descriptor);
}
