/*
 * Loops write and pread until all bytes are written or the file's end is reached, retrying calls
 * that a signal interrupted.
 */
#include "log/FileBytes.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int descriptor, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        const ssize_t written = write(descriptor, bytes + done, size - done);
        if (written < 0 && errno != EINTR)
            return false;
        // An EINTR failure returns -1 and adds nothing here, so the same bytes are tried again.
        done += written > 0 ? size_t(written) : 0;
    }
    return true;
}

std::string ReadFrom(int descriptor, int64_t offset)
{
    std::string bytes;
    char chunk[16384];
    for (ssize_t got = 0;; offset += got)
    {
        // pread reads at an explicit offset, so the descriptor's own position never moves.
        got = pread(descriptor, chunk, sizeof chunk, off_t(offset));
        if (got < 0 && errno == EINTR)
            got = 0;
        else if (got <= 0)
            return bytes;
        else
            bytes.append(chunk, size_t(got));
    }
}
