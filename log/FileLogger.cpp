#include "log/FileLogger.h"

#include "log/FileBytes.h"
#include "log/RegularFile.h"
#include "log/TrimTemporaryFile.h"
#include "platform/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace
{
constexpr const char* kLineEnd = "\r\n";
constexpr int kBannerRuleLength = 58;
// A log that ends within a line is looked at this often, this far apart, until its size holds.
constexpr int kEndLooks = 4;
constexpr int kSettleMs = 5;

juce::String makeBanner(const juce::String& welcomeMessage, juce::Time startTime)
{
    return kLineEnd + juce::String::repeatedString("*", kBannerRuleLength) + kLineEnd +
           welcomeMessage + kLineEnd +
           "Log started: " + startTime.toString(true, true, true, false) + kLineEnd;
}

// What a trim keeps of the end of a log: its part from the first CR or LF, that byte included.
// Empty when a zero byte or the end comes first.
std::string keptPart(const std::string& end)
{
    const size_t cut = end.find_first_of(std::string("\r\n\0", 3));
    if (cut == std::string::npos || end[cut] == '\0')
        return {};
    return end.substr(cut);
}

// Makes a missing log and the folders above it; through RegularFile, so that no link it refuses
// is followed to make a file where it leads.
bool createLog(const juce::File& file)
{
    return file.getParentDirectory().createDirectory().wasOk() &&
           RegularFile(file, O_WRONLY | O_CREAT).IsOpen();
}

// Read access tells how the log ends; a log this process may write but not read still gets
// its messages.
int appendAccess(const juce::File& file)
{
    const bool readable =
        faccessat(AT_FDCWD, file.getFullPathName().toRawUTF8(), R_OK, AT_EACCESS) == 0 ||
        errno == ENOENT;
    return readable ? O_RDWR : O_WRONLY;
}

// The last byte of the open log; '\n' for an empty log or one this process may not read.
char lastByteOf(int descriptor, off_t& size)
{
    struct stat status = {};
    char last = '\n';
    size = fstat(descriptor, &status) == 0 ? status.st_size : 0;
    if (size > 0 && pread(descriptor, &last, 1, size - 1) != 1)
        last = '\n';
    return last;
}

// What a message appended to the open log starts with so that it begins a line: nothing after
// a line end, else what completes one. A writer killed in the middle of its message may have
// left its first part at the end; that part is kept, alone on its line. A log that grows
// meanwhile is being appended to (the kernel extends it page by page), by the last flush of
// another process that writes without the lock; its end is looked at again once it settles.
std::string lineStartAfter(int descriptor)
{
    off_t size = 0;
    char last = lastByteOf(descriptor, size);
    for (int look = 1; look < kEndLooks && last != '\n'; ++look)
    {
        const off_t before = size;
        juce::Thread::sleep(kSettleMs);
        last = lastByteOf(descriptor, size);
        if (size == before)
            break;
    }
    if (last == '\n')
        return {};
    return last == '\r' ? "\n" : kLineEnd;
}

// Appends message and CR LF in one write, starting a line of its own: a process killed
// meanwhile leaves at most the first part of the message (the kernel may stop a write between
// pages), which then stands alone on its line. False when the write was cut short.
bool appendLine(const RegularFile& out, const juce::String& message)
{
    const std::string bytes = lineStartAfter(out.Descriptor()) + message.toStdString() + kLineEnd;
    return WriteAll(out.Descriptor(), bytes.data(), bytes.size());
}

bool isOpenForAppending(const RegularFile& out, const juce::File& file)
{
    if (!out.IsOpen())
        Trace("Loudness log " + file.getFullPathName() + " not written: " + out.Failure());
    return out.IsOpen();
}

// Moves kept to the front of the open log and cuts the rest off: for a log that cannot be
// replaced. Every byte of kept is read before its place is written over.
void trimInPlace(int descriptor, const std::string& kept)
{
    if (pwrite(descriptor, kept.data(), kept.size(), 0) != ssize_t(kept.size()))
        return;
    [[maybe_unused]] const int cut = ftruncate(descriptor, off_t(kept.size()));
}
} // namespace

FileLogger::FileLogger(const juce::File& file, const juce::String& welcomeMessage,
                       juce::int64 maxInitialFileSizeBytes, juce::Time startTime)
    : logFile(file)
{
    if (maxInitialFileSizeBytes >= 0)
        trimFileSize(maxInitialFileSizeBytes);
    // A file that cannot be made gets no banner; the message that follows says why.
    if (!logFile.exists() && !createLog(logFile))
        return;
    if (welcomeMessage.isNotEmpty())
        logMessage(makeBanner(welcomeMessage, startTime));
}

FileLogger::~FileLogger() = default;

void FileLogger::logMessage(const juce::String& message)
{
    const juce::ScopedLock lock(fileLock);
    const RegularFile out(logFile, appendAccess(logFile) | O_APPEND | O_CREAT);
    if (!isOpenForAppending(out, logFile))
        return;
    // A write cut short (a full disk) is taken back: no other writer appends while the lock
    // is held, so only this message's part goes.
    const off_t start = out.Status().st_size;
    if (appendLine(out, message))
        return;
    [[maybe_unused]] const int cut = ftruncate(out.Descriptor(), start);
}

void FileLogger::logMessageWithoutLock(const juce::String& message)
{
    const juce::ScopedLock lock(fileLock);
    // RegularFile opens only the file the path names once it is open: a trim in another
    // process replaces the log by a rename, and a row appended to the file it replaced is lost.
    const RegularFile out(logFile, appendAccess(logFile) | O_APPEND | O_CREAT);
    if (isOpenForAppending(out, logFile))
        appendLine(out, message);
}

void FileLogger::trimFileSize(juce::int64 limit)
{
    if (limit <= 0)
    {
        logFile.deleteFile();
        return;
    }
    // Opened through its own path, so that the rules on links apply (RegularFile), and for
    // writing although the kept part is written elsewhere: a log this process may not write is
    // left as it is, and so never replaced by one it could write.
    const RegularFile log(logFile, O_RDWR);
    if (!log.IsOpen() || log.Status().st_size <= limit)
        return;
    const juce::int64 offset = log.Status().st_size - limit;
    const std::string end = ReadFrom(log.Descriptor(), offset);
    const std::string kept = keptPart(end);
    if (kept.empty())
        return;

    // The kept part replaces the log by a rename, so a reader sees the old log or the new one
    // whole and a kill leaves the old one. A log with other hard links stays the file they
    // share; a log whose name no longer is the file opened when the copy is renamed, or that
    // cannot be replaced with all it carries (a folder that takes no new file, attributes that
    // cannot be copied), leaves only the log itself to write: those are trimmed in place. The
    // rename acts on the name the path leads to, which RegularFile found to be the file opened:
    // any other name would replace someone else's file.
    const juce::File target(juce::String::fromUTF8(log.ResolvedPath().c_str()));
    if (log.Status().st_nlink == 1)
    {
        TrimTemporaryFile::RemoveLeftovers(target);
        TrimTemporaryFile replacement(target);
        if (replacement.ReplaceTarget(kept, log.Descriptor(), log.Status()))
        {
            replacement.CatchUp(log.Descriptor(), offset + juce::int64(end.size()));
            return;
        }
    }
    trimInPlace(log.Descriptor(), kept);
}
