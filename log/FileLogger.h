#pragma once

#include <juce_core/juce_core.h>

// Writes messages to one log file, appending each message followed by CR LF.
//
// The file is opened for every message and closed again, so other programs can read it
// between writes. On construction the file is cut back to its last part when it is longer
// than the size limit, created when missing, and given a banner when the welcome message is
// not empty. Only a regular file is written: a FIFO, a device or anything else at the path
// gets nothing, and so does a file that another user's link in a shared folder leads to. Nothing
// here reports a failure but a trace line: a file that cannot be trimmed is left as it was, and a
// message whose file cannot be opened is lost.
class FileLogger : public juce::Logger
{
public:
    // maxInitialFileSizeBytes: trim limit in bytes; a negative value skips the trimming.
    // startTime: the time the banner reports as the start of the log.
    FileLogger(const juce::File& file, const juce::String& welcomeMessage,
               juce::int64 maxInitialFileSizeBytes,
               juce::Time startTime = juce::Time::getCurrentTime());
    ~FileLogger() override;

    // Appends the message's UTF-8 bytes and CR LF, on a line of its own. For a writer that
    // holds the log folder's lock: a write cut short (a full disk) is taken back.
    void logMessage(const juce::String& message) override;

    // Appends like logMessage, for a writer that does not hold the folder's lock: only into
    // the file that the path names once it is open (another process's trim may replace the
    // log meanwhile), and a write cut short is left as it is, since others may have appended
    // after it.
    void logMessageWithoutLock(const juce::String& message);

    // When the file is longer than limit bytes, keeps only its part from the first CR or LF
    // at or after offset size - limit (that byte included). A limit of 0 or less deletes the
    // file. A zero byte or the end of the file before any line break leaves the file whole,
    // and so does a file this process may not write or does not reach (RegularFile). The kept
    // part is written to a temporary file beside the file the path leads to (the target of a
    // symbolic link) that then replaces it by a rename, with its extended attributes (an
    // access control list among them), its mode bits and, where the process may set them, its
    // owner and group (the set-id bits only with the owner). A file with other hard links, one
    // whose name no longer is the file opened, one with attributes that cannot be copied, or
    // one in a folder that cannot take the temporary file is trimmed in place instead.
    // Temporary files left by killed processes are removed.
    void trimFileSize(juce::int64 limit);

private:
    juce::File logFile;
    juce::CriticalSection fileLock;

    JUCE_DECLARE_NON_COPYABLE(FileLogger)
};
