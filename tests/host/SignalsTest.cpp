// What signals, a closed standard output and the file size limit do to a normalisation: before
// its output replaces the target they end it with the target as it was and no temporary file
// left; after, the status and a line on standard error say that the output is written.
#include "tests/host/HostProgram.h"

#include "host/HostError.h"
#include "host/JobLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

namespace
{

constexpr auto kPatience = std::chrono::seconds(60);

// A resource limit of this process, and so of the programs it starts, for a while.
class ScopedLimit
{
public:
    ScopedLimit(int resource, rlim_t soft) : resource(resource)
    {
        getrlimit(resource, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = soft;
        setrlimit(resource, &lowered);
    }
    ~ScopedLimit() { setrlimit(resource, &previous); }

private:
    int resource;
    rlimit previous{};
};

// A pipe whose ends are closed on exec, so that the program holds only the end it is given.
struct Pipe
{
    Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() { Close(ends[0]); }
    void CloseWrite() { Close(ends[1]); }
    static void Close(int& end)
    {
        if (end >= 0)
            close(end);
        end = -1;
    }

    int ends[2] = {-1, -1};
};

// The first line written to the pipe; empty when none comes.
std::string ReadLine(int end)
{
    std::string line;
    pollfd readable{end, POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 60000) == 1 && read(end, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// Fills the pipe through a description of its own, so that the program's next write blocks
// while its own end stays blocking. Returns that description.
int FillPipe(int writeEnd)
{
    const int filler = open(("/proc/self/fd/" + std::to_string(writeEnd)).c_str(),
                            O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const char block[4096] = {};
    while (write(filler, block, sizeof block) > 0)
    {
    }
    while (write(filler, block, 1) > 0) // the last page's rest
    {
    }
    return filler;
}

// Whether the program has not ended, leaving its status to Wait.
bool IsRunning(const Started& started)
{
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           ended.si_pid == 0;
}

class SignalsTest : public HostTest
{
protected:
    SignalsTest()
    {
        setenv("XDG_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
        input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
        target = Tone("out.wav", 44100, 1, 0.5, 0.1);
        before = ReadFile(target);
    }

    // A normalisation onto the existing target that logs rows named "job".
    std::vector<std::string> Job() const
    {
        return {"normalise",  input, target,        "--log-path", Logs().string(),
                "--log-file", "job", "--log-entry", "job"};
    }

    // The lock of such a job, held by the test: the job then waits with its temporary output
    // made and before its first pass.
    void HoldTheLock(std::optional<JobLock>& lock) const
    {
        const LogSettings settings{Logs().string(), "job", "job"};
        lock.emplace(
            LogFileFor(settings, juce::Time::getCurrentTime()).getFullPathName().toStdString(),
            "job");
    }

    bool AwaitTheLock(const Started& started) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (IsRunning(started) && std::chrono::steady_clock::now() < deadline)
        {
            if (ReadFile(started.err).find("waiting for another job") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits until the output has replaced the target: the temporary file is gone and the
    // target is another.
    bool AwaitTheOutput(const Started& started) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (IsRunning(started) && std::chrono::steady_clock::now() < deadline)
        {
            if (TemporaryOutputs().empty() && ReadFile(target) != before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void ExpectTheTargetAsItWas(const std::string& what) const
    {
        EXPECT_TRUE(ReadFile(target) == before) << what;
        EXPECT_TRUE(TemporaryOutputs().empty()) << what;
    }

    std::string input;
    std::string target;
    std::string before;
};

TEST_F(SignalsTest, EverySignalThatEndsTheJobBeforeItsOutputLeavesTheTargetAsItWas)
{
    const ScopedLimit noCores(RLIMIT_CORE, 0); // SIGQUIT dumps none
    std::optional<JobLock> held;
    HoldTheLock(held);
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
    {
        const Started started = Start(Job());
        ASSERT_TRUE(AwaitTheLock(started)) << ReadFile(started.err);
        ASSERT_FALSE(TemporaryOutputs().empty()) << "its output is begun";

        kill(started.pid, signalNumber);
        const Outcome outcome = Wait(started);
        EXPECT_EQ(outcome.signal, signalNumber) << "a shell sees 128 + " << signalNumber;
        ExpectTheTargetAsItWas(strsignal(signalNumber));
    }
}

// SIGPIPE is ignored (a closed pipe is a write error), and so is a signal the program was
// started ignoring (nohup, a script's background job).
TEST_F(SignalsTest, AnIgnoredSignalLetsTheJobFinish)
{
    const struct
    {
        int signalNumber;
        bool startIgnoring;
    } cases[] = {{SIGPIPE, false}, {SIGHUP, true}, {SIGUSR1, true}};
    for (const auto& c : cases)
    {
        std::optional<JobLock> held;
        HoldTheLock(held);
        const sighandler_t previous = signal(c.signalNumber, c.startIgnoring ? SIG_IGN : SIG_DFL);
        const Started started = Start(Job());
        signal(c.signalNumber, previous);
        ASSERT_TRUE(AwaitTheLock(started)) << ReadFile(started.err);

        kill(started.pid, c.signalNumber);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(IsRunning(started)) << strsignal(c.signalNumber);
        held.reset();
        const Outcome outcome = Wait(started);
        EXPECT_EQ(outcome.exitCode, 0) << strsignal(c.signalNumber) << outcome.err;
        EXPECT_TRUE(ReadFile(target) != before) << "the output replaced the target";
        EXPECT_TRUE(TemporaryOutputs().empty());
        std::ofstream(target, std::ios::binary) << before; // the next case's target
    }
}

// The program stops in its first write after the output replaced the target, into a full
// pipe; a signal there ends it with the status that says the output is written.
TEST_F(SignalsTest, ASignalAfterTheOutputReplacedTheTargetSaysItIsWritten)
{
    Pipe standardOutput;
    const Started started = Start(Job(), "", standardOutput.ends[1]);
    ASSERT_FALSE(ReadLine(standardOutput.ends[0]).empty()) << "the job's first line";
    const int filler = FillPipe(standardOutput.ends[1]);
    standardOutput.CloseWrite();
    ASSERT_TRUE(AwaitTheOutput(started)) << ReadFile(started.err);

    kill(started.pid, SIGINT);
    const Outcome outcome = Wait(started);
    close(filler);
    EXPECT_EQ(outcome.exitCode, kExitOutputWrittenCutShort) << outcome.signal;
    EXPECT_NE(outcome.err.find("plenio: " + target +
                               " is written, but SIGINT stopped plenio before it showed the "
                               "job's results\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(ReadFile(target) != before);
    EXPECT_TRUE(TemporaryOutputs().empty());
}

// A closed standard output is a write error: before the output replaced the target it ends
// the job with the target as it was; after (`| head -1`), the status says the output is written.
TEST_F(SignalsTest, AClosedStandardOutputIsAWriteError)
{
    {
        Pipe closed;
        closed.CloseRead();
        const Started started = Start(Job(), "", closed.ends[1]);
        closed.CloseWrite();
        const Outcome outcome = Wait(started);
        EXPECT_EQ(outcome.exitCode, kExitFailed) << "signal " << outcome.signal;
        EXPECT_NE(outcome.err.find("plenio: the standard output cannot be written: Broken pipe"),
                  std::string::npos)
            << outcome.err;
        ExpectTheTargetAsItWas("closed before the job");
    }
    {
        // Long enough that the first line is read and the pipe closed well before the results.
        input = Tone("long.wav", 48000, 2, 0.1, 30.0);
        Pipe headOne;
        const Started started = Start(Job(), "", headOne.ends[1]);
        headOne.CloseWrite();
        ASSERT_FALSE(ReadLine(headOne.ends[0]).empty());
        headOne.CloseRead();
        const Outcome outcome = Wait(started);
        EXPECT_EQ(outcome.exitCode, kExitOutputWrittenCutShort) << "signal " << outcome.signal;
        EXPECT_NE(outcome.err.find("plenio: " + target +
                                   " is written, but the standard output cannot be written: "
                                   "Broken pipe"),
                  std::string::npos)
            << outcome.err;
        EXPECT_TRUE(ReadFile(target) != before);
        EXPECT_TRUE(TemporaryOutputs().empty());
    }
}

// Beyond `ulimit -f` a write fails (SIGXFSZ is ignored) and the job ends with its message.
TEST_F(SignalsTest, AWriteBeyondTheFileSizeLimitFails)
{
    Outcome outcome;
    {
        const ScopedLimit smallFiles(RLIMIT_FSIZE, 64 * 1024); // the output needs 94 KiB
        outcome = Wait(Start(Job()));
    }
    EXPECT_EQ(outcome.exitCode, kExitFailed) << "signal " << outcome.signal;
    EXPECT_NE(outcome.err.find("cannot write " + target), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("File too large"), std::string::npos) << outcome.err;
    ExpectTheTargetAsItWas("file size limit");
}

} // namespace
