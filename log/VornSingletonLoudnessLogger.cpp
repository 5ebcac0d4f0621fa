#include "log/VornSingletonLoudnessLogger.h"

#include "log/IntToStdString.h"
#include "log/LogFolderLock.h"
#include "log/LogLocation.h"
#include "loudness/SignalMath.h"
#include "platform/Trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace
{
constexpr int kWakeIntervalMs = 5000;
constexpr juce::int64 kMaxLogBytes = 131072;
constexpr const char* kHeader =
    "Name, Pass, StartingChannelIndex, EndChannelIndex, ChannelsFormat, Integrated Loudness, "
    "Loudness Range, Max True Peak, TC, Max ShortTerm Loudness, TC, Max Momentary Loudness, "
    "TC\n";

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

const char* channelsFormat(const LogRecord& record)
{
    // 64-bit so that no pair of channel numbers can overflow.
    switch (int64_t(record.lastChannel) - record.firstChannel + 1)
    {
    case 1:
        return "Mono";
    case 2:
        return "Stereo";
    case 6:
        return "5.1";
    default:
        return "Unspecified";
    }
}

// A field that holds the separator or a double quote is quoted and its quotes doubled (RFC
// 4180), so that a name such as "Show, Ep 3.wav" stays one field; any other field is written
// as it is.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
    {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string formatLevel(float level)
{
    return juce::String(SignalMath::RoundToTenth(level), 1).toStdString();
}

std::string formatTimeCodePart(int value, unsigned width)
{
    std::string text = IntToStdString(value);
    VornSingletonLoudnessLogger::padLeft(text, width, '0');
    return text;
}

std::string formatTimeCode(const TimeCode& time, int timeCodeRate)
{
    const unsigned subSecondWidth = timeCodeRate != 0 ? 2 : 3; // frames or milliseconds
    return formatTimeCodePart(time.hours, 2) + ":" + formatTimeCodePart(time.minutes, 2) + ":" +
           formatTimeCodePart(time.seconds, 2) + ":" +
           formatTimeCodePart(time.subSecond, subSecondWidth);
}

// The framework marks its thread as ended a few instructions before that thread leaves this
// library's code. The logger is destroyed while the library unloads, and unmapping the code
// under those instructions would crash the host, so this waits until the thread is gone.
void waitUntilThreadIsGone(pid_t threadId)
{
    if (threadId == 0)
        return;
    while (syscall(SYS_tgkill, getpid(), threadId, 0) == 0)
        juce::Thread::sleep(1);
}
} // namespace

VornSingletonLoudnessLogger& VornSingletonLoudnessLogger::getInstance()
{
    static VornSingletonLoudnessLogger instance;
    return instance;
}

VornSingletonLoudnessLogger::VornSingletonLoudnessLogger()
    : juce::Thread("Logger Writer"), defaultFolder(defaultLogFolder()),
      timeSource(&juce::Time::getCurrentTime), wakeIntervalMs(kWakeIntervalMs)
{
    // Waiting for the writer to run makes the framework set up its own records of the thread
    // before this logger's destruction is scheduled, so that they are torn down after it,
    // and gives the destructor the writer's thread id.
    if (startThread())
        writerStarted.wait(-1);
}

VornSingletonLoudnessLogger::~VornSingletonLoudnessLogger()
{
    // No time-out: the writer makes its last flush and ends. Stopping it by force would
    // cancel the thread, which takes the whole host process down, and lose queued rows.
    stopThread(-1);
    waitUntilThreadIsGone(writerThreadId);
}

void VornSingletonLoudnessLogger::addEntry(LogRecord record, std::string logFileName,
                                           std::string logPath, std::string logEntryName,
                                           int timeCodeRate)
{
    if (const RecordWatcher watcher = recordWatcher.load())
        watcher(record, logEntryName);
    const std::string name = logEntryName.empty() ? defaultEntryName(currentTime()) : logEntryName;
    const LogEntry entry{fromUtf8(makeRow(record, name, timeCodeRate)), fromUtf8(logPath),
                         fromUtf8(logFileName)};
    const juce::ScopedLock lock(queueLock);
    queue.push_back(entry);
}

void VornSingletonLoudnessLogger::run()
{
    writerThreadId = static_cast<pid_t>(syscall(SYS_gettid));
    writerStarted.signal();
    // The exit request is read after the wait and before the flush, so the last flush starts
    // after the request and writes every row queued before it, also when the request came
    // during a flush (its wake-up then ends the next wait at once).
    for (;;)
    {
        wait(wakeIntervalMs);
        const bool last = threadShouldExit();
        writeEntries(last);
        if (last)
            return;
    }
}

void VornSingletonLoudnessLogger::writePendingEntries()
{
    writeEntries(false);
}

void VornSingletonLoudnessLogger::writeEntries(bool last)
{
    const juce::ScopedLock lock(queueLock);
    // Host threads queueing rows wait for this lock, so the whole flush waits no longer for
    // other processes' locks on log folders than one lock may be waited for.
    lockWaitLeftMs = LogFolderLock::kWaitBoundMs;
    std::vector<juce::File> lockedOut;
    size_t kept = 0; // rows that stay queued, moved to the front in their order
    for (size_t next = 0; next < queue.size(); ++next)
    {
        // A row that cannot be written is dropped, also when memory runs out: on the writer's
        // own thread an escaping exception would end the host process.
        try
        {
            if (!writeEntry(queue[next], last, lockedOut))
                std::swap(queue[kept++], queue[next]);
        }
        catch (...)
        {
            fileLogger.reset();
        }
    }
    queue.erase(queue.begin() + std::ptrdiff_t(kept), queue.end());
}

void VornSingletonLoudnessLogger::setTimeSource(TimeSource source)
{
    timeSource = source != nullptr ? source : &juce::Time::getCurrentTime;
}

void VornSingletonLoudnessLogger::setRecordWatcher(RecordWatcher watcher)
{
    recordWatcher = watcher;
}

void VornSingletonLoudnessLogger::setWakeInterval(int milliseconds)
{
    wakeIntervalMs = milliseconds > 0 ? milliseconds : kWakeIntervalMs;
    notify();
}

std::string VornSingletonLoudnessLogger::makeRow(const LogRecord& record,
                                                 const std::string& entryName, int timeCodeRate)
{
    return csvField(entryName) + "," + csvField(record.passName.toStdString()) + "," +
           IntToStdString(record.firstChannel) + "," + IntToStdString(record.lastChannel) + "," +
           channelsFormat(record) + "," + formatLevel(record.integrated) + "," +
           formatLevel(record.loudnessRange) + "," + formatLevel(record.maxTruePeak) + "," +
           formatTimeCode(record.maxTruePeakTime, timeCodeRate) + "," +
           formatLevel(record.maxShortTerm) + "," +
           formatTimeCode(record.maxShortTermTime, timeCodeRate) + "," +
           formatLevel(record.maxMomentary) + "," +
           formatTimeCode(record.maxMomentaryTime, timeCodeRate) + "\n";
}

std::string VornSingletonLoudnessLogger::defaultEntryName(juce::Time now)
{
    return "JobAt_" + IntToStdString(now.getHoursInAmPmFormat()) + ":" +
           IntToStdString(now.getMinutes()) + ":" + IntToStdString(now.getSeconds());
}

void VornSingletonLoudnessLogger::padLeft(std::string& text, unsigned width, char fill)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
}

void VornSingletonLoudnessLogger::appendBackslash(juce::String& folder)
{
    appendFolderSeparator(folder);
}

juce::Time VornSingletonLoudnessLogger::currentTime() const
{
    return timeSource.load()();
}

// Writes one row; a row whose folder or file cannot be made or opened is lost.
bool VornSingletonLoudnessLogger::writeEntry(const LogEntry& entry, bool last,
                                             std::vector<juce::File>& lockedOut)
{
    const juce::Time now = currentTime();
    const juce::File file = logFileFor(entry.folder, entry.fileName, now, defaultFolder);
    if (file == juce::File()) // the default folder of a user without a home
        return true;

    // Jobs in several processes often share one log. Each writer holds a lock on the log's
    // folder while it writes a row, so that no trim in one process cuts away a row that
    // another appends. The folder carries the lock because the log itself cannot: whether
    // the log exists decides its banner, so it is not created merely to be locked. Anyone who
    // can open the folder can hold its lock, so the writer waits for it only so long; a row
    // that misses it waits for the next flush, and later rows for that folder wait with it
    // rather than overtake it. The lock is the one of the folder the log resolves to, where
    // its trim renames.
    file.getParentDirectory().createDirectory();
    const juce::File folder = LogFolderLock::FolderOf(file);
    if (!last && std::find(lockedOut.begin(), lockedOut.end(), folder) != lockedOut.end())
        return false;
    const LogFolderLock lock(folder, lockWaitLeftMs);
    if (!lock.IsHeld() && !last)
    {
        lockedOut.push_back(folder);
        return false;
    }
    juce::String welcome; // only a new file gets the banner with the header
    if (!file.exists())   // FileLogger makes it
        welcome = kHeader;
    // The last flush has no later one to leave its rows to. A trim beside a writer that holds
    // the lock could lose that writer's row, so a row written without the lock leaves the trim
    // to the next writer that holds it.
    const juce::int64 trimLimit = lock.IsHeld() ? kMaxLogBytes : -1;
    fileLogger = std::make_unique<FileLogger>(file, welcome, trimLimit, now);
    if (lock.IsHeld())
    {
        fileLogger->logMessage(entry.line);
    }
    else
    {
        Trace("Loudness log " + file.getFullPathName() + " written without its folder's lock");
        fileLogger->logMessageWithoutLock(entry.line);
    }
    fileLogger.reset();
    return true;
}
