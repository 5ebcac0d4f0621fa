#pragma once

#include "log/LogRecord.h"
#include "log/VornSingletonLoudnessLogger.h"

#include <juce_core/juce_core.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const juce::String base =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
        std::string pattern = (base + "/plenio-log-XXXXXX").toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        folder = juce::File(pattern);
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const juce::File& file() const { return folder; }
    std::string path() const { return folder.getFullPathName().toStdString(); }
    juce::File child(const char* name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

inline std::string readBytes(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return {};
    return std::string(static_cast<const char*>(data.getData()), data.getSize());
}

// The last n bytes of text (all of it when shorter).
inline std::string tail(const std::string& text, size_t n)
{
    return text.size() < n ? text : text.substr(text.size() - n);
}

// The first entry name starting with prefix that two whole rows of text carry; empty when no
// name does. A row cut short at the end of the text (being written as it was read) counts
// for nothing.
inline std::string nameSeenTwice(const std::string& text, const std::string& prefix)
{
    std::set<std::string> seen;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t comma = text.find(',', at);
        const size_t end = text.find('\n', at);
        if ((at != 0 && text[at - 1] != '\n') || end == std::string::npos || comma > end)
            continue;
        const std::string name = text.substr(at, comma - at);
        if (!seen.insert(name).second)
            return name;
    }
    return {};
}

inline void writeBytes(const juce::File& file, const std::string& bytes)
{
    std::ofstream(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc)
        << bytes;
}

// Pins the logger's clock to one local time while it lives.
class PinnedClock
{
public:
    explicit PinnedClock(juce::Time time)
    {
        millis = time.toMilliseconds();
        VornSingletonLoudnessLogger::getInstance().setTimeSource(&read);
    }
    ~PinnedClock() { VornSingletonLoudnessLogger::getInstance().setTimeSource(nullptr); }
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;

    // 0-based month, as juce::Time counts them.
    static juce::Time local(int year, int month, int day, int hours, int minutes, int seconds)
    {
        return juce::Time(year, month, day, hours, minutes, seconds, 0, true);
    }

private:
    static juce::Time read() { return juce::Time(millis.load()); }
    static inline std::atomic<juce::int64> millis{0};
};

inline LogRecord analysisRecord(int firstChannel, int lastChannel)
{
    LogRecord record;
    record.passName = "Analysis";
    record.firstChannel = firstChannel;
    record.lastChannel = lastChannel;
    record.integrated = -23.0f;
    record.loudnessRange = 6.4f;
    record.maxTruePeak = -1.2f;
    record.maxShortTerm = -20.3f;
    record.maxMomentary = -17.9f;
    return record;
}

// The text of the stereo row named name that queueRow queues.
inline std::string rowText(const std::string& name)
{
    return VornSingletonLoudnessLogger::makeRow(analysisRecord(0, 1), name, 25);
}

// Queues one stereo row named name and returns its text.
inline std::string queueRow(const std::string& name, const std::string& folder,
                            const std::string& fileName)
{
    VornSingletonLoudnessLogger::getInstance().addEntry(analysisRecord(0, 1), fileName, folder,
                                                        name, 25);
    return rowText(name);
}

inline void flush()
{
    VornSingletonLoudnessLogger::getInstance().writePendingEntries();
}

// Runs body in a new process, which ends with body's result as its exit code (125 when it
// throws). The child never returns into the test: it leaves by _exit, so no destructor of the
// test's process runs twice.
inline pid_t startChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    int code = 125;
    try
    {
        code = body();
    }
    catch (...)
    {
    }
    _exit(code);
}

// The exit code of a child from startChild; -1 when it could not start or was killed.
inline int waitForChild(pid_t child)
{
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline int inChild(const std::function<int()>& body)
{
    return waitForChild(startChild(body));
}
