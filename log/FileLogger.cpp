#include "log/FileLogger.h"

namespace
{
constexpr const char* kLineEnd = "\r\n";
constexpr int kBannerRuleLength = 58;
constexpr int kMessageBufferBytes = 256;
constexpr int kTrimBufferBytes = 16384;

juce::String makeBanner(const juce::String& welcomeMessage, juce::Time startTime)
{
    return kLineEnd + juce::String::repeatedString("*", kBannerRuleLength) + kLineEnd +
           welcomeMessage + kLineEnd +
           "Log started: " + startTime.toString(true, true, true, false) + kLineEnd;
}

// Copies log from its first CR or LF at or after offset to its end. Returns false, having
// written nothing, when the log cannot be read or a zero byte or its end comes first.
bool copyTail(const juce::File& log, juce::int64 offset, juce::OutputStream& out)
{
    juce::FileInputStream in(log);
    if (in.failedToOpen() || !in.setPosition(offset))
        return false;
    char c = 0;
    do
        c = in.readByte(); // 0 at the end of the file
    while (c != 0 && c != '\r' && c != '\n');
    if (c == 0)
        return false;
    out.writeByte(c);
    out.writeFromInputStream(in, -1);
    return true;
}

// Cuts file back to its first size bytes.
void cutBack(const juce::File& file, juce::int64 size)
{
    juce::FileOutputStream out(file);
    if (out.openedOk() && out.setPosition(size))
        out.truncate();
}
} // namespace

FileLogger::FileLogger(const juce::File& file, const juce::String& welcomeMessage,
                       juce::int64 maxInitialFileSizeBytes, juce::Time startTime)
    : logFile(file)
{
    if (maxInitialFileSizeBytes >= 0)
        trimFileSize(maxInitialFileSizeBytes);
    if (!logFile.exists())
        logFile.create();
    if (welcomeMessage.isNotEmpty())
        logMessage(makeBanner(welcomeMessage, startTime));
}

FileLogger::~FileLogger() = default;

void FileLogger::logMessage(const juce::String& message)
{
    const juce::ScopedLock lock(fileLock);
    const size_t bytes = message.getNumBytesAsUTF8();
    juce::int64 start = 0;
    {
        juce::FileOutputStream out(logFile, kMessageBufferBytes);
        if (out.failedToOpen())
            return;
        start = out.getPosition();
        out.write(message.toRawUTF8(), bytes);
        out.write(kLineEnd, 2);
    }
    // A write cut short (a full disk) is taken back: left in the file, the part would run
    // into the next message.
    if (logFile.getSize() < start + juce::int64(bytes) + 2)
        cutBack(logFile, start);
}

void FileLogger::trimFileSize(juce::int64 limit)
{
    if (limit <= 0)
    {
        logFile.deleteFile();
        return;
    }
    const juce::int64 size = logFile.getSize();
    if (size <= limit)
        return;

    // The last part moves to the front of the log itself and the rest is cut off, so the log
    // stays the same file, with its permissions, owner and links, and a symbolic link to it
    // stays one. A log that may not be written cannot be opened, and is left as it is.
    // Every byte is read before it is written over, since the copy starts at the cut.
    juce::FileOutputStream out(logFile, kTrimBufferBytes);
    if (out.failedToOpen() || !out.setPosition(0) || !copyTail(logFile, size - limit, out))
        return;
    out.truncate();
}
