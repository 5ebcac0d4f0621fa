#pragma once

#include "log/FileLogger.h"
#include "log/LogEntry.h"
#include "log/LogRecord.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The process-wide loudness log: one CSV row per track and logged pass.
//
// addEntry turns a record into its row on the calling thread and queues it; the writer
// thread "Logger Writer" writes every queued row to its file 5000 ms after the end of its
// previous flush, and once more when the logger is destroyed (when the library is unloaded),
// so no queued row is lost. Callers never touch a file, but a caller that queues a row while
// a flush runs waits until that flush ends: the queue lock is held for the whole flush.
//
// A row goes to <folder>/<file name>.csv (LogLocation): an empty folder means
// <Documents>/PlenioLogs/, an empty file name Log<day>_<Mon>_<year> for the date of writing;
// missing folders are created.
// A row whose file cannot be written, or that is meant for the default folder of a user
// without a home, is dropped without report. Processes that share a log take turns: each row
// is written under a lock on the log's folder (LogFolderLock), which one flush waits for no
// longer than LogFolderLock::kWaitBoundMs in all; rows that would wait longer stay queued for
// the next flush, and only the last one writes them without the lock.
class VornSingletonLoudnessLogger : public juce::Thread
{
public:
    // The clock that names default entries and files and stamps new files' banners.
    using TimeSource = juce::Time (*)();

    // The one logger of the process, created by the first call from any thread; two threads
    // asking at once get the same object. An exception from its construction reaches the
    // caller, and the next call tries again.
    static VornSingletonLoudnessLogger& getInstance();

    // Queues one row. The three texts are UTF-8: the file name without extension, the
    // folder and the entry name, each as the job's parameters gave it (empty when absent;
    // an empty entry name becomes "JobAt_h:m:s" of the current local time).
    // timeCodeRate: frames per second of the time codes' sub-second part, 0 for milliseconds.
    void addEntry(LogRecord record, std::string logFileName, std::string logPath,
                  std::string logEntryName, int timeCodeRate);

    // The writer's loop: wait up to 5000 ms, flush, until asked to exit.
    void run() override;

    // Writes the queued rows to their files, in queue order, and takes them off the queue. A
    // row whose folder's lock is not had within the flush's bound stays queued, with every
    // later row for that folder, for the next flush; only the last flush, when the logger is
    // destroyed, writes such rows without the lock. Runs on the writer thread; may also be
    // called from another thread to flush at once. Never throws: a row that fails for any
    // other reason, running out of memory included, is dropped.
    void writePendingEntries();

    // Replaces the clock (nullptr restores the system clock); lets tests pin the time.
    void setTimeSource(TimeSource source);

    // Called on the caller's thread with every record that addEntry is handed and the entry
    // name it came with, before the row is made; lets tests read results unrounded.
    using RecordWatcher = void (*)(const LogRecord& record, const std::string& logEntryName);
    // Installs the watcher (nullptr: none).
    void setRecordWatcher(RecordWatcher watcher);
    // Replaces the writer's 5000 ms between flushes (0 or less restores it); lets tests see
    // the writer flush on its own without waiting seconds. Wakes the writer, which flushes
    // and starts its next wait with the new length.
    void setWakeInterval(int milliseconds);

    // The row text of a record: thirteen comma-separated fields and a line feed. A field that
    // holds a comma or a double quote (an entry name) is quoted, its quotes doubled.
    static std::string makeRow(const LogRecord& record, const std::string& entryName,
                               int timeCodeRate);

    // "JobAt_" and the hour (12-hour clock, no am/pm), minutes and seconds of now.
    static std::string defaultEntryName(juce::Time now);

    // Inserts fill characters at the front until text has width characters; never shortens.
    static void padLeft(std::string& text, unsigned width, char fill);

    // Appends "/" to folder unless it already ends with it: the log's place keeps the rule
    // (appendFolderSeparator).
    static void appendBackslash(juce::String& folder);

private:
    VornSingletonLoudnessLogger();
    ~VornSingletonLoudnessLogger() override;

    juce::Time currentTime() const;
    // last: the flush at the logger's end, which writes rows without the lock when it must.
    void writeEntries(bool last);
    // False when the row is to stay queued: it missed its folder's lock, now or earlier in
    // this flush (lockedOut), and this is not the last flush.
    bool writeEntry(const LogEntry& entry, bool last, std::vector<juce::File>& lockedOut);

    // Taken once, on the first caller's thread: the writer never reads the environment, which
    // another thread of the host may change meanwhile.
    const juce::String defaultFolder;
    std::unique_ptr<FileLogger> fileLogger; // set only while one row is written
    std::deque<LogEntry> queue;             // rows waiting for the writer, oldest first
    juce::CriticalSection queueLock;        // guards queue, fileLogger and lockWaitLeftMs
    int lockWaitLeftMs = 0;                 // what the running flush may still wait for locks
    std::atomic<TimeSource> timeSource;
    std::atomic<RecordWatcher> recordWatcher{nullptr};
    std::atomic<int> wakeIntervalMs;
    juce::WaitableEvent writerStarted;
    std::atomic<pid_t> writerThreadId{0}; // the writer's kernel thread id once it runs

    JUCE_DECLARE_NON_COPYABLE(VornSingletonLoudnessLogger)
};
