// A job that runs across midnight: the plug-in writes each row to the file of the day it writes
// it, so with the default file name a job's rows lie in two days' files, where the host finds
// them.
#include "tests/host/HostProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

namespace
{

// A terminal for the program's standard error whose output the test can hold up, as ^S does:
// the program's next progress line then waits, while its other threads (the log's writer) go
// on.
class HeldTerminal
{
public:
    HeldTerminal()
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (controller >= 0 && grantpt(controller) == 0 && unlockpt(controller) == 0)
            terminal = open(ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~HeldTerminal()
    {
        CloseTerminal();
        if (controller >= 0)
            close(controller);
    }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;

    bool IsOpen() const { return terminal >= 0; }
    int Terminal() const { return terminal; }
    void Hold() const { tcflow(terminal, TCOOFF); }
    void Release() const { tcflow(terminal, TCOON); }

    // Lets go of the output for good: the program's end then ends the reading.
    void CloseTerminal()
    {
        if (terminal < 0)
            return;
        Release();
        close(terminal);
        terminal = -1;
    }

    // Lets the program write until its first byte comes or waitMs pass, then holds its output
    // again at once; returns what it wrote, a line or so.
    std::string LetOut(int waitMs) const
    {
        Release();
        AwaitOutput(waitMs);
        Hold();
        return Read(0);
    }

    // What the program wrote, waiting up to waitMs for its first byte.
    std::string Read(int waitMs) const
    {
        std::string text;
        char buffer[4096];
        for (; AwaitOutput(waitMs); waitMs = 0)
        {
            const ssize_t n = read(controller, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

private:
    bool AwaitOutput(int waitMs) const
    {
        pollfd ready{controller, POLLIN, 0};
        return poll(&ready, 1, waitMs) == 1;
    }

    int controller = -1;
    int terminal = -1;
};

// TZ for this process and the programs it starts, for a while.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const std::string& zone)
    {
        if (const char* value = std::getenv("TZ"))
            previous = value;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous;
};

// A zone at a fixed offset from UTC whose day begins at the given moment.
std::string ZoneWithMidnightAt(std::time_t midnight)
{
    constexpr long kDay = 86400;
    long west = static_cast<long>(midnight % kDay); // local time is UTC less this
    if (west >= kDay / 2)
        west -= kDay;
    const long size = std::labs(west);
    char zone[32];
    std::snprintf(zone, sizeof zone, "PLN%c%02ld:%02ld:%02ld", west < 0 ? '-' : '+', size / 3600,
                  size / 60 % 60, size % 60);
    return zone;
}

bool HasEnded(pid_t pid)
{
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           ended.si_pid != 0;
}

juce::Time At(std::time_t seconds)
{
    return juce::Time(static_cast<juce::int64>(seconds) * 1000);
}

// Waits until the file holds the text, at most until the given time.
bool AwaitText(const juce::File& file, const std::string& text, std::time_t until)
{
    while (ReadFile(file.getFullPathName().toStdString()).find(text) == std::string::npos)
    {
        if (std::time(nullptr) >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The analysis's row is written about 5 s after its pass (the writer's period) while the job
// waits on its terminal in the processing pass; midnight comes after that row, and the
// processing's row when the job goes on after it.
TEST_F(HostTest, AJobAcrossMidnightFindsItsRowsInEachDaysFile)
{
    HeldTerminal terminal;
    if (!terminal.IsOpen())
        GTEST_SKIP() << "no terminal to be had";
    const std::string input = Tone("night.wav", 48000, 1, 0.1, 5.0);
    const std::time_t midnight = std::time(nullptr) + 15;
    const ScopedTimeZone zone(ZoneWithMidnightAt(midnight));
    const LogSettings settings{Logs().string(), "", "night"};
    const juce::File evening = LogFileFor(settings, At(midnight - 1));
    const juce::File morning = LogFileFor(settings, At(midnight));
    ASSERT_NE(evening, morning);

    terminal.Hold();
    const Started started = Start({"normalise", input, (Folder() / "out.wav").string(),
                                   "--log-path", Logs().string(), "--log-entry", "night"},
                                  "", -1, terminal.Terminal());
    // Let the progress out a line or so at a time until the processing pass has begun.
    std::string shown;
    while (shown.find("Process") == std::string::npos && !HasEnded(started.pid) &&
           std::time(nullptr) < midnight)
        shown += terminal.LetOut(5);
    const bool processing = shown.find("Process") != std::string::npos;
    const bool eveningRow = processing && AwaitText(evening, "night,Analysis", midnight);
    while (eveningRow && juce::Time::getCurrentTime() < At(midnight) + juce::RelativeTime(0.2))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool heldPastMidnight = eveningRow && !HasEnded(started.pid);
    terminal.CloseTerminal();
    while (!HasEnded(started.pid))
        shown += terminal.Read(100);
    shown += terminal.Read(0);
    const Outcome outcome = Wait(started);

    ASSERT_TRUE(processing) << shown;
    ASSERT_TRUE(eveningRow) << "the analysis's row was not written before midnight";
    ASSERT_TRUE(heldPastMidnight) << "the job ended before midnight";
    EXPECT_EQ(outcome.exitCode, 0) << shown;
    EXPECT_FALSE(TableLine(outcome.out, "Analysis", 1).empty()) << outcome.out;
    EXPECT_FALSE(TableLine(outcome.out, "Process", 1).empty()) << outcome.out;
    const std::string eveningText = ReadFile(evening.getFullPathName().toStdString());
    const std::string morningText = ReadFile(morning.getFullPathName().toStdString());
    EXPECT_EQ(eveningText.find("night,Process"), std::string::npos) << eveningText;
    EXPECT_NE(morningText.find("night,Process"), std::string::npos) << morningText;
    EXPECT_EQ(morningText.find("night,Analysis"), std::string::npos) << morningText;
}

} // namespace
