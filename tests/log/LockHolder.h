#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Another process (a child) holding an advisory lock (flock) on a file or folder, as another
// user's program may, until the object goes. The child lets go by itself after a minute, so
// that a writer that waits for the lock without end fails its test instead of hanging it.
class LockHolder
{
public:
    // operation: LOCK_EX or LOCK_SH.
    LockHolder(const std::string& path, int operation)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        child = fork();
        if (child == 0)
        {
            const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            const char held = descriptor >= 0 && flock(descriptor, operation) == 0 ? 1 : 0;
            if (write(ready[1], &held, 1) == 1)
                sleep(kLetGoAfterSeconds);
            _exit(0);
        }
        close(ready[1]);
        char held = 0;
        holding = child > 0 && read(ready[0], &held, 1) == 1 && held == 1;
        close(ready[0]);
    }
    ~LockHolder()
    {
        if (child <= 0)
            return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool IsHolding() const { return holding; }

    static constexpr unsigned kLetGoAfterSeconds = 60;

private:
    pid_t child = -1;
    bool holding = false;
};
