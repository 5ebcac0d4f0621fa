#include "host/Interruption.h"

#include "host/HostError.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace
{

struct EndingSignal
{
    int number;
    const char* name;
};

// The signals that end the program by default and that it can catch. SIGPIPE and SIGXFSZ,
// which also would, are ignored instead.
constexpr EndingSignal kSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
};
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

enum Stage : sig_atomic_t
{
    kNothingToDo,
    kRemoving, // prepared holds the name of the temporary output in folder
    kWritten,  // prepared holds the start of the line that says the output is written
};

// The handler may only read what was prepared before: a fixed buffer and flags. No file the
// system can open has a longer path.
char prepared[PATH_MAX + 64];
volatile sig_atomic_t preparedLength = 0;
volatile sig_atomic_t stage = kNothingToDo;
volatile sig_atomic_t folder = -1; // a descriptor, so that a folder moved meanwhile is reached

void Say(const char* text, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void SayWrittenAndExit(int signalNumber)
{
    Say(prepared, static_cast<size_t>(preparedLength));
    for (const EndingSignal& s : kSignals)
        if (s.number == signalNumber)
            Say(s.name, std::strlen(s.name));
    constexpr char kRest[] = " stopped plenio before it showed the job's results\n";
    Say(kRest, sizeof kRest - 1);
    _exit(kExitOutputWrittenCutShort);
}

void OnInterruption(int signalNumber)
{
    if (stage == kWritten)
        SayWrittenAndExit(signalNumber);
    if (stage == kRemoving)
        unlinkat(folder, prepared, 0);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber); // held until this handler returns, then ends the program
}

sigset_t InterruptionSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const EndingSignal& s : kSignals)
        sigaddset(&signals, s.number);
    return signals;
}

bool StartedIgnoring(int signalNumber)
{
    struct sigaction previous;
    return sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN;
}

// Fills prepared with text while no handler reads it; false when it does not fit.
bool Prepare(const std::string& text)
{
    stage = kNothingToDo;
    if (text.size() >= sizeof prepared)
        return false;
    std::memcpy(prepared, text.c_str(), text.size() + 1);
    preparedLength = static_cast<sig_atomic_t>(text.size());
    return true;
}

} // namespace

void InstallInterruptionHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterruption;
    // One handler at a time: a second signal waits until the first has done its work.
    action.sa_mask = InterruptionSignals();
    for (const EndingSignal& s : kSignals)
        if (!StartedIgnoring(s.number)) // a background job, nohup
            sigaction(s.number, &action, nullptr);
    for (const int s : kIgnored)
        signal(s, SIG_IGN);
}

void RemoveOnInterruption(int folderDescriptor, const std::string& name)
{
    const SignalsHeld held;
    folder = folderDescriptor;
    if (Prepare(name) && !name.empty())
        stage = kRemoving;
}

void SayWrittenOnInterruption(const std::string& output)
{
    const SignalsHeld held;
    if (Prepare("plenio: " + output + " is written, but "))
        stage = kWritten;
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
