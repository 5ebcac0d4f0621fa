#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <string>

// A log file opened only when it is a regular file. What else may stand at a log's path
// would hang or swallow the writer: a FIFO waits for its other end, a device may do anything
// when opened. So the path is looked at first, opened without blocking, and what was opened
// checked again; anything but a regular file is closed and counts as not open. Nor is a file
// reached through a symbolic link that another user planted in a folder others may write
// (LinkWalk): the file opened is the one the path leads to by the links that may be followed.
class RegularFile
{
public:
    // flags: the access mode and O_APPEND or O_CREAT as wanted; a file that O_CREAT makes
    // gets mode 0644 less the umask.
    RegularFile(const juce::File& file, int flags);
    ~RegularFile();

    bool IsOpen() const;
    int Descriptor() const;

    // The open file's status, as fstat gives it (only while IsOpen).
    const struct stat& Status() const;

    // The name the path leads to by its links, which is the open file's (only while IsOpen):
    // where a trim of the file renames its copy.
    const std::string& ResolvedPath() const;

    // Why the file is not open, for a trace line: a system error, or what the path is instead.
    juce::String Failure() const;

    // What a file of this mode is, for messages: "a FIFO", "a character device", "a folder", ...
    static const char* KindOf(mode_t mode);

private:
    // One attempt: false, with the descriptor (if any) left to close, when the file is not
    // opened or is not the one the path leads to; failure then says why, unless the path was
    // merely replaced meanwhile.
    bool openChecked(const std::string& path, int flags);

    int descriptor = -1;
    struct stat status = {};
    std::string resolved;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE(RegularFile)
};
