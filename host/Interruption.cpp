#include "host/Interruption.h"

#include <unistd.h>

#include <cstring>

namespace
{

// The handler may only read what was prepared before: a fixed buffer and a flag.
char removedPath[4096];
volatile sig_atomic_t removing = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM};

void OnInterruption(int signalNumber)
{
    if (removing)
        unlink(removedPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber); // held until this handler returns, then ends the program
}

sigset_t InterruptionSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : kSignals)
        sigaddset(&signals, s);
    return signals;
}

} // namespace

void InstallInterruptionHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterruption;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
    {
        // A signal the program was started ignoring (a background job, nohup) stays ignored.
        struct sigaction previous;
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
}

void RemoveOnInterruption(const std::string& path)
{
    const SignalsHeld held;
    removing = 0;
    // No file the system can open has a longer path.
    if (path.size() >= sizeof removedPath)
        return;
    std::memcpy(removedPath, path.c_str(), path.size() + 1);
    removing = !path.empty();
}

SignalsHeld::SignalsHeld()
{
    const sigset_t signals = InterruptionSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
}

SignalsHeld::~SignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
