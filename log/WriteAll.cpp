/*
 * Pushes a whole buffer through write, call after call, until every byte is out or a call fails.
 */
#include "log/WriteAll.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int descriptor, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        const ssize_t written = write(descriptor, bytes + done, size - done);
        if (written < 0 && errno != EINTR)
            return false;
        // An interrupted call (-1 with EINTR) adds nothing to done, so the same bytes are tried
        // again.
        done += written > 0 ? size_t(written) : 0;
    }
    return true;
}
