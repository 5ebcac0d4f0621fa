/*
 * Polls every millisecond, for up to a minute, a caller's condition while the started program is
 * still running, without collecting its exit status.
 */
#include "tests/host/Awaiting.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace
{

constexpr auto kPatience = std::chrono::seconds(60);

bool StillRunning(const Started& started)
{
    // Zeroed so that si_pid stays 0 when WNOHANG finds no child ended yet.
    siginfo_t ended{};
    // WNOWAIT leaves an ended child's status for a later wait; a failing waitid counts as not
    // running.
    return waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           ended.si_pid == 0;
}

} // namespace

bool AwaitWhileRunning(const Started& started, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (StillRunning(started) && std::chrono::steady_clock::now() < deadline)
    {
        // Checked only after confirming the program runs, so a true result means it held while
        // running.
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
