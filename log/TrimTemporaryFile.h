#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <string>

// The temporary file that a trimmed log's kept part is written to before it replaces the log
// by a rename: a reader sees the whole old log or the whole new one, and a process killed
// during the trim leaves the old log whole.
//
// It lies beside the log, named ".<log's name>.trim-" and six random letters, and its maker holds
// an advisory lock (flock) on it until it has replaced the log or is removed. A process killed
// meanwhile leaves it behind with its lock gone, which is how the next trim of that log tells a
// leftover from another process's file in use.
class TrimTemporaryFile
{
public:
    // Makes the file beside target (a regular file, not a symbolic link); IsOpen tells whether
    // the folder could take it.
    explicit TrimTemporaryFile(const juce::File& target);
    // Removes the file unless it has replaced its target.
    ~TrimTemporaryFile();

    bool IsOpen() const;

    // Writes bytes into the file, gives it the extended attributes (its access control list
    // among them) of the old log, open as log, the mode bits of status and, as far as the
    // process may set them, its owner and group, and renames it over the target. The set-id
    // bits are kept only with the owner. False, with the target unchanged, when any step
    // fails, an attribute that cannot be copied among them, or when the target's name no
    // longer is the file of status.
    bool ReplaceTarget(const std::string& bytes, int log, const struct stat& status);

    // After ReplaceTarget: appends to the new log what was appended to the old one, open as
    // oldLog, from offset (the end of what was read of it) on. A writer that waited for the
    // folder's lock in vain appends without it, also during a trim, and its row would
    // otherwise be lost with the old log.
    void CatchUp(int oldLog, juce::int64 offset);

    // Removes the temporary files of target that processes left behind when they ended
    // during a trim; files whose makers still hold their lock are left alone.
    static void RemoveLeftovers(const juce::File& target);

private:
    // Whether the target's name in the folder still is the file of status: a rename acts on a
    // name, so it replaces nothing but the log that was read.
    bool namesTheLog(const struct stat& log) const;

    // The folder is held open, so that the name checked and the names renamed lie in one
    // folder even when a folder of its path is renamed or replaced meanwhile.
    int folder;
    std::string targetName;
    std::string name; // the file's, in folder; empty once renamed or when never made
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE(TrimTemporaryFile)
};
